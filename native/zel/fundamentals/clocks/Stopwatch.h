#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <cstdint>
#include <vector>

namespace zel::fundamentals {

// Measures time over laps on a steady clock. A lap runs while there are more starts than ends;
// there is no operation that ends a lap, so the last lap runs until the next restart. Used by one
// thread at a time.
class Stopwatch {
public:
    explicit Stopwatch(const SteadyClock& clock) noexcept;

    // Starts a lap now unless one is running.
    void start();
    // Drops every lap and starts a new one now.
    void restart();

    // The sum over the laps of their whole milliseconds, each truncated on its own; a running
    // lap counts up to now.
    [[nodiscard]] std::int64_t elapsedMilliseconds() const;

private:
    // Not owned; a pointer so that stopwatches can be assigned.
    const SteadyClock* m_clock;
    std::vector<SteadyClock::time_point> m_lapStarts;
    std::vector<SteadyClock::time_point> m_lapEnds;
};

} // namespace zel::fundamentals
