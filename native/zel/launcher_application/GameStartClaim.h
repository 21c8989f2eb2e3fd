#pragma once

// The two ways a launcher run starts the game, its own launches and the emergency launch, never
// both start it: the emergency launch may run on whichever thread crashed, or while its crash
// report waits in a nested event loop in which a pending launch still runs.

#include <atomic>
#include <cstdint>

namespace zel::launcher_application {

enum class GameStarter : std::uint8_t { Launcher, Emergency };

class GameStartClaim {
public:
    // Whether the starter may start the game now, and if so marks the start as made. The
    // launcher's own launches may start it again and again (a player plays once more after the
    // game ended) until the emergency launch has started it; the emergency launch only when nothing
    // has started it. Thread-safe.
    [[nodiscard]] bool claim(GameStarter starter) noexcept;
    // Whether the emergency launch of a crash has started the game. Thread-safe.
    [[nodiscard]] bool startedByEmergency() const noexcept;

private:
    enum class Claimed : std::uint8_t { Nothing, ByLauncher, ByEmergency };
    std::atomic<Claimed> m_claimed{Claimed::Nothing};
};

// The one claim of this process, which both ways of starting the game ask.
[[nodiscard]] GameStartClaim& processGameStartClaim() noexcept;

} // namespace zel::launcher_application
