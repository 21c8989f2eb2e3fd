#pragma once

// The launcher window's icon: the initial game's, for Vantor 3104 after the character's body.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameData.h"

#include <QtCore/QString>

namespace zel::launcher {

// The Qt resource path of the icon; the launcher's own for a game without one.
[[nodiscard]] QString windowIconPath(
    const environment::ZelGameId& gameId, const fundamentals::Optional<game_handling::GameData>& gameData);

} // namespace zel::launcher
