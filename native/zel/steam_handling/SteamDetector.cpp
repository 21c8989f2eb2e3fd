/*
 * Detects installed games by looking in every Steam library folder for the manifest file of each
 * detectable app id. The folders come from SteamFolders, the ids from SteamAppIds, and each hit is
 * also recorded there, which SteamLauncher needs to start the game. So detection has to run before
 * a launch.
 */
#include "zel/steam_handling/SteamDetector.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/steam_handling/SteamAppIds.h"
#include "zel/steam_handling/SteamFolders.h"

#include <fmt/format.h>

#include <exception>

namespace zel::steam_handling {

std::set<environment::ZelGameId> SteamDetector::detect()
{
    const std::string& platformName = fundamentals::platforms::steam.value();
    try {
        const fundamentals::Optional<file_system::Path> steamPath = steamInstallPath();
        if (!steamPath.hasValue()) {
            logging::logDebug(
                "No {steam} installation detected. Skipping {steam} games detection.", fmt::arg("steam", platformName));
            return {};
        }
        const std::vector<file_system::Path> libraries = readLibraryFolders(steamPath.value());

        std::set<environment::ZelGameId> detected;
        for (const auto& [appId, ignored] : detectableAppIds()) {
            // App id 123 is looked for as appmanifest_123.acf. Only the file's existence counts;
            // its content is not read.
            const std::string manifest = fmt::format("appmanifest_{}.acf", appId);
            for (const file_system::Path& library : libraries) {
                if (!file_system::fileExists((library / manifest).text())) {
                    continue;
                }
                const environment::ZelGameId gameId = gameIdForDetectableAppId(appId);
                logging::logDebug("Found steam mapping for the app id '{}' to ZEL Game ID '{}'.", appId, gameId);
                logging::logDebug("Detected {} game '{}'.", platformName, gameId);
                // Two app ids of one game give a single entry in the set, but the later one in
                // detection order replaces the remembered app id.
                detected.insert(gameId);
                logging::logDebug("Memorizing that '{}' game id maps to '{}' steam app id.", gameId, appId);
                rememberDetectedAppId(gameId, appId);
                // One library is enough for this app id; the outer loop goes on with the next id.
                break;
            }
        }
        if (detected.empty()) {
            logging::logDebug("No games detected for platform '{}'.", platformName);
        }
        // Failures of the registry, the libraries file or the paths all leave as one TracedError
        // that carries the original as its cause.
        return detected;
    } catch (const std::exception& error) {
        throw error_handling::TracedError("Failure while trying to find installed games.", error);
    }
}

fundamentals::SupportedPlatform SteamDetector::platform() const
{
    return fundamentals::platforms::steam;
}

} // namespace zel::steam_handling
