#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/game_handling/GameVersion.h"

#include <string>

namespace zel::game_handling {

// The product version in the version resource of the game's executable, for the games whose
// versions are known ("vantor3104", "grimoval3"); no version for other games (the file is not
// touched) and when the resource cannot be read (logged). Never throws.
[[nodiscard]] GameVersion detectGameVersion(const std::string& executablePath, const environment::ZelGameId& gameId);

// The oldest version of the game that the mods page supports; none for most games. Never throws.
[[nodiscard]] GameVersion minimumGameVersion(const environment::ZelGameId& gameId);

} // namespace zel::game_handling
