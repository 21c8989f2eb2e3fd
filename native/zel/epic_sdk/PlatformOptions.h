#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::epic_sdk {

// What the Epic platform of a game is created with; build settings of each game.
struct PlatformOptions {
    std::string productId;
    std::string sandboxId;
    std::string deploymentId;
    std::string clientId;
    std::string clientSecret;

    friend bool operator==(const PlatformOptions&, const PlatformOptions&) = default;
};

// The game's options, with the sandbox id replaced when one is given. A game without Epic
// options logs a warning and gets five empty texts, with which no platform can be created.
[[nodiscard]] PlatformOptions platformOptionsFor(
    const environment::ZelGameId& gameId, const fundamentals::Optional<std::string>& sandboxId);

} // namespace zel::epic_sdk
