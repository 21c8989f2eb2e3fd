#pragma once

#include <chrono>

namespace zel::fundamentals {

// The clock that waits, timers and throttles read, so that tests can hand in one they move by
// hand. Safe to read from any thread.
template <typename Clock>
class SimpleClock {
public:
    using time_point = typename Clock::time_point;
    using duration = typename Clock::duration;

    virtual ~SimpleClock() = default;

    [[nodiscard]] virtual time_point now() const = 0;
};

// The standard clock itself; holds no state.
template <typename Clock>
class StdChronoClock : public SimpleClock<Clock> {
public:
    [[nodiscard]] typename Clock::time_point now() const override { return Clock::now(); }
};

using SteadyClock = SimpleClock<std::chrono::steady_clock>;

// The process-wide clocks, for the waits and timers that are given none of their own. Built on
// first use, so they may be read during static initialisation.
[[nodiscard]] const StdChronoClock<std::chrono::steady_clock>& processSteadyClock() noexcept;
[[nodiscard]] const StdChronoClock<std::chrono::system_clock>& processSystemClock() noexcept;

} // namespace zel::fundamentals
