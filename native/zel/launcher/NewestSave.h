#pragma once

// The character data of the initial game's newest save, read once per process.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameData.h"
#include "zel/game_handling/GameSaveLoader.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace zel::launcher {

class Application;

// The newest save's data for the application's initial game; empty for a game whose saves are not
// understood, without saves, or when reading failed (logged). A successful read is kept for the
// process; a failed one is tried again at the next call. Never throws. Main thread.
[[nodiscard]] fundamentals::Optional<game_handling::GameData> newestSaveGameData(const Application& application);

namespace internals {

// What the last successful read found.
struct SaveReadCache {
    struct Record {
        environment::ZelGameId gameId;
        QString saveRoot;
        std::unique_ptr<game_handling::GameSaveLoader> loader;
        fundamentals::Optional<QString> newestMetadataFile;
        fundamentals::Optional<game_handling::GameData> gameData;
    };

    fundamentals::Optional<environment::ZelGameId> lastReadGameId;
    std::optional<Record> record;
};

// The folder that holds the maker's games' saves: "Saved Games/Varnholt Zel" in the user's profile.
[[nodiscard]] QString saveRoot();

// newestSaveGameData with its cache and save root handed in.
[[nodiscard]] fundamentals::Optional<game_handling::GameData> newestSaveGameData(
    const environment::ZelGameId& gameId, const QString& saveRoot, SaveReadCache& cache);

} // namespace internals

} // namespace zel::launcher
