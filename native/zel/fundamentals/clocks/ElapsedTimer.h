#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>

namespace zel::fundamentals {

// Whether a time limit has passed since a start, or the timer was forced. Used by one thread at a
// time; its owner locks around a shared one.
class ElapsedTimer {
public:
    // Starts now. A limit of 0 never elapses unless forced.
    ElapsedTimer(const SteadyClock& clock, std::chrono::milliseconds limit, bool forced = false);

    // Forced, or at least the limit in whole milliseconds since the start.
    [[nodiscard]] bool hasElapsed() const;

    // Counts as elapsed at once, whatever the time.
    void force() noexcept { m_forced = true; }
    // Starts again now and clears the forced flag.
    void restart();

    [[nodiscard]] bool isForced() const noexcept { return m_forced; }
    [[nodiscard]] SteadyClock::time_point start() const noexcept { return m_start; }
    [[nodiscard]] std::chrono::milliseconds limit() const noexcept { return m_limit; }

private:
    bool m_forced;
    SteadyClock::time_point m_start;
    // Not owned; a pointer so that timers can be assigned.
    const SteadyClock* m_clock;
    std::chrono::milliseconds m_limit;
};

} // namespace zel::fundamentals
