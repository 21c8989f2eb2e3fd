#pragma once

// Reading the character data of a game's newest save, for the games whose saves the launcher
// understands.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameData.h"

#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zel::game_handling {

// The saves of one game below the save root, the folder that holds every game's saves.
class GameSaveLoader {
public:
    explicit GameSaveLoader(QString saveRoot)
        : m_saveRoot(std::move(saveRoot))
    {
    }
    virtual ~GameSaveLoader() = default;

    GameSaveLoader(const GameSaveLoader&) = delete;
    GameSaveLoader& operator=(const GameSaveLoader&) = delete;

    // The metadata file of the newest save, relative to the save directory; empty without saves.
    [[nodiscard]] virtual fundamentals::Optional<QString> newestSaveMetadataFile() = 0;
    [[nodiscard]] virtual QString saveDirectory() = 0;
    // Throws on any failure to read or understand the file.
    [[nodiscard]] virtual GameData readGameData(const QString& path) = 0;

protected:
    [[nodiscard]] const QString& saveRoot() const noexcept { return m_saveRoot; }

private:
    QString m_saveRoot;
};

using SaveLoaderCreator = std::function<std::unique_ptr<GameSaveLoader>(const QString& saveRoot)>;

// The games whose saves are understood, each with the maker of its loader. Built once.
[[nodiscard]] const std::map<environment::ZelGameId, SaveLoaderCreator>& getGameIdToLoaderCreatorMap();

[[nodiscard]] bool supportsSaveGames(const environment::ZelGameId& gameId);

// Throws std::logic_error for a game without a loader.
[[nodiscard]] std::unique_ptr<GameSaveLoader> makeSaveLoader(
    const environment::ZelGameId& gameId, const QString& saveRoot);

// "Female" or "Male", exactly; throws std::logic_error for any other text.
[[nodiscard]] GameData::Gender toGender(const std::string& text);

} // namespace zel::game_handling
