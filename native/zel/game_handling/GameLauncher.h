#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

namespace zel::game_handling {

// Asks one store to start one of the maker's games. Runs on the main thread.
class GameLauncher {
public:
    virtual ~GameLauncher() = default;

    // Returns once the store was asked; never waits for the game. Throws TracedError or
    // std::logic_error when the store could not be asked.
    virtual void launch(const environment::ZelGameId& gameId) = 0;
    [[nodiscard]] virtual fundamentals::SupportedPlatform platform() const = 0;

protected:
    GameLauncher() = default;
    GameLauncher(const GameLauncher&) = default;
    GameLauncher& operator=(const GameLauncher&) = default;
};

} // namespace zel::game_handling
