/*
 * Turns the recorded game folders into the set of detected games and cleans the records on the
 * way. Each folder's manifest is looked for and read: success stores the content ids for the
 * launcher and adds the game, while a missing or malformed manifest removes the record, so the
 * next detection no longer visits it.
 */
#include "zel/ea_handling/EaDetector.h"

#include "zel/ea_handling/EaContentIds.h"
#include "zel/ea_handling/EaGameDirectories.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"

#include <QtCore/QSettings>

#include <map>

namespace zel::ea_handling {

namespace {

constexpr const char* installerFolder = "__Installer";
constexpr const char* installerManifest = "installerdata.xml";

} // namespace

EaDetector::EaDetector(settings::EndingSettings settings)
    : m_settings(std::move(settings))
{
}

EaDetector::~EaDetector() = default;

std::set<environment::ZelGameId> EaDetector::detect()
{
    const std::string& platformName = fundamentals::platforms::eaApp.value();
    std::set<environment::ZelGameId> detected;
    // Without a settings object the map is empty, so the loop does not run and the missing object
    // is not dereferenced.
    const auto recorded
        = m_settings ? storedGameDirectories(*m_settings) : std::map<environment::ZelGameId, file_system::Path>();
    // The map is separate from the settings, so removing a record inside the loop does not disturb
    // the iteration.
    for (const auto& [gameId, folder] : recorded) {
        const file_system::Path manifest = folder / installerFolder / installerManifest;
        if (!file_system::fileExists(manifest.text())) {
            removeGameDirectory(*m_settings, gameId);
            continue;
        }
        try {
            readContentIds(gameId, manifest);
            logging::logDebug("Detected {} game '{}'.", platformName, gameId);
            // Reached only once the ids are stored, which a launch of this game relies on.
            detected.insert(gameId);
        } catch (const error_handling::TracedError& error) {
            logging::logError("Malformed manifest detected at '{}'. {}", manifest, error.message());
            removeGameDirectory(*m_settings, gameId);
        }
    }
    if (detected.empty()) {
        logging::logDebug("No games detected for platform '{}'.", platformName);
    }
    return detected;
}

fundamentals::SupportedPlatform EaDetector::platform() const
{
    return fundamentals::platforms::eaApp;
}

} // namespace zel::ea_handling
