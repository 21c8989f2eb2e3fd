/*
 * Picks the save loader of a game through one table from game id to maker function, so the support
 * check and the making of a loader rest on the same entries. Supporting another game takes one
 * more entry here.
 */
#include "zel/game_handling/GameSaveLoader.h"
#include "zel/game_handling/internals/Vantor3104SaveLoader.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zel::game_handling {

const std::map<environment::ZelGameId, SaveLoaderCreator>& getGameIdToLoaderCreatorMap()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::map<environment::ZelGameId, SaveLoaderCreator> creators{
        {environment::game_ids::vantor3104,
            [](const QString& saveRoot) { return std::make_unique<internal::Vantor3104SaveLoader>(saveRoot); }},
    };
    return creators;
}

bool supportsSaveGames(const environment::ZelGameId& gameId)
{
    return getGameIdToLoaderCreatorMap().count(gameId) != 0;
}

std::unique_ptr<GameSaveLoader> makeSaveLoader(const environment::ZelGameId& gameId, const QString& saveRoot)
{
    const auto& creators = getGameIdToLoaderCreatorMap();
    const auto creator = creators.find(gameId);
    if (creator == creators.end()) {
        throw std::logic_error(fmt::format("The game '{}' saved game files is not supported.", gameId));
    }
    return creator->second(saveRoot);
}

GameData::Gender toGender(const std::string& text)
{
    // The match is exact: "female" falls through both checks and throws.
    if (text == "Female") {
        return GameData::Gender::Female;
    }
    if (text == "Male") {
        return GameData::Gender::Male;
    }
    throw std::logic_error("Unrecognized GameData::Gender value: " + text);
}

} // namespace zel::game_handling
