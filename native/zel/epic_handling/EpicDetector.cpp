/*
 * Matches the AppNames in the Epic launcher's installed list against the table from appNames() and
 * returns the ids of the games found. Nothing is cached: each detect() reads the manifest again,
 * and whatever readManifest throws passes through to the caller.
 */
#include "zel/epic_handling/EpicDetector.h"

#include "zel/epic_handling/EpicAppNames.h"
#include "zel/epic_handling/EpicManifest.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"

#include <utility>

namespace zel::epic_handling {

EpicDetector::EpicDetector(fundamentals::Optional<file_system::Path> manifestPath)
    : m_manifestPath(std::move(manifestPath))
{
}

std::set<environment::ZelGameId> EpicDetector::detect()
{
    if (!m_manifestPath.hasValue()) {
        return {};
    }
    const std::string& platformName = fundamentals::platforms::epic.value();
    // A set, so two installed AppNames that map to the same game give one id.
    std::set<environment::ZelGameId> detected;
    for (const ManifestEntry& entry : readManifest(m_manifestPath.value())) {
        const auto found = appNames().find(entry.appName);
        if (found == appNames().end()) {
            continue;
        }
        logging::logDebug("Found game '{}' on {}.", found->second, platformName);
        detected.insert(found->second);
    }
    if (detected.empty()) {
        logging::logDebug("No games detected for platform '{}'.", platformName);
    }
    return detected;
}

fundamentals::SupportedPlatform EpicDetector::platform() const
{
    return fundamentals::platforms::epic;
}

} // namespace zel::epic_handling
