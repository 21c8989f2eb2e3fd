/*
 * Finds the newest save of a game, reads its character data through the game's save loader and
 * keeps the result in a SaveReadCache. The public function supplies the configured game, the
 * profile's save folder and a process-wide cache; the overload in internals does the work with
 * whatever it is handed. Failures during the read are logged and come back as an empty result, so
 * a caller cannot tell them from a game without saves.
 */
#include "zel/launcher/NewestSave.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/Path.h"
#include "zel/launcher/Application.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/StandardFolders.h"

#include <fmt/format.h>

#include <exception>

namespace zel::launcher {

namespace internals {

QString saveRoot()
{
    return QString::fromStdString(service_library::knownFolderPath(platform::known_folders::FOLDERID_Profile))
        + QStringLiteral("/Saved Games/Varnholt Zel");
}

fundamentals::Optional<game_handling::GameData> newestSaveGameData(
    const environment::ZelGameId& gameId, const QString& saveRoot, SaveReadCache& cache)
{
    if (!game_handling::supportsSaveGames(gameId)) {
        logging::logInformation("Save files for game '{}' are not supported.", gameId);
        return {};
    }
    try {
        const bool built = cache.lastReadGameId.hasValue() && cache.lastReadGameId.value() == gameId
            && cache.record.has_value() && cache.record->gameId == gameId;
        if (!built) {
            // Emptied before the read: if anything below throws, no stale entry stays behind and
            // the next call reads again.
            cache.lastReadGameId.reset();
            cache.record.reset();
            SaveReadCache::Record record{gameId, saveRoot, game_handling::makeSaveLoader(gameId, saveRoot), {}, {}};
            record.newestMetadataFile = record.loader->newestSaveMetadataFile();
            // Finding no metadata file is not an error: the record is kept with empty game data,
            // so later calls for this game return empty without looking again.
            if (record.newestMetadataFile.hasValue()) {
                const file_system::Path path = file_system::Path(record.loader->saveDirectory().toStdString())
                    / record.newestMetadataFile.value().toStdString();
                if (!file_system::fileExists(path.text())) {
                    throw error_handling::TracedError(
                        fmt::format("Failed to locate the save file '{}' for the game '{}'.", path, gameId));
                }
                record.gameData = record.loader->readGameData(QString::fromStdString(path.text()));
            }
            cache.record = std::move(record);
            cache.lastReadGameId = gameId;
        }
        return cache.record->gameData;
    } catch (const std::exception& error) {
        logging::logError("Failed to process the newest game save. {}", error.what());
        return {};
    }
}

} // namespace internals

fundamentals::Optional<game_handling::GameData> newestSaveGameData(const Application& application)
{
    static internals::SaveReadCache cache;
    return internals::newestSaveGameData(application.configuration().initialGameId, internals::saveRoot(), cache);
}

} // namespace zel::launcher
