/*
 * Reads a game's version from its executable and names the oldest supported one, both as unparsed
 * text. Failures become a GameVersion without a value, so callers test hasValue.
 */
#include "zel/game_handling/GameVersionDetection.h"

#include "zel/file_system/FileOperations.h"
#include "zel/logging/Logging.h"

#include <exception>

namespace zel::game_handling {

GameVersion detectGameVersion(const std::string& executablePath, const environment::ZelGameId& gameId)
{
    if (gameId != environment::game_ids::vantor3104 && gameId != environment::game_ids::grimoval3) {
        logging::logDebug("Version detection is not supported for '{}', returning null.", gameId);
        return {};
    }
    try {
        // A failed read throws here and ends as no version in the handler below.
        const std::string version = file_system::readProductVersion(executablePath);
        logging::logDebug("Detected {} version {}.", gameId, version);
        // An empty text still gives hasValue() true, unlike the {} returned elsewhere.
        return GameVersion(QString::fromStdString(version));
    } catch (const std::exception& error) {
        logging::logError("Failed to read {} version: {}", gameId, error.what());
        return {};
    }
}

GameVersion minimumGameVersion(const environment::ZelGameId& gameId)
{
    if (gameId == environment::game_ids::grimoval3) {
        return GameVersion(QStringLiteral("4.0.0.101540(Build Machine)"));
    }
    return {};
}

} // namespace zel::game_handling
