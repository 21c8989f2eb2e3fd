#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>
#include <cstdint>

namespace zel::fundamentals {

// Whether an interval has passed since a start, or the timer was forced. A plain value: its owner
// sets the fields, and replaces or restarts it to measure again. Interval is the unit in which
// the interval is counted and compared (whole seconds for tokens, milliseconds for checks).
template <typename Interval = std::chrono::seconds>
struct ExpirationTimer {
    using Clock = std::chrono::steady_clock;

    // Starts now on the clock, which must outlive the timer.
    [[nodiscard]] static ExpirationTimer startingNow(const SimpleClock<Clock>& clock, Interval interval)
    {
        return ExpirationTimer{false, clock.now(), &clock, interval};
    }

    // True when forced; false without an interval; otherwise whether the whole units since the
    // start reach the interval. A timer with an interval needs its clock.
    [[nodiscard]] bool isExpired() const
    {
        if (forced) {
            return true;
        }
        if (interval == Interval::zero()) {
            return false;
        }
        return std::chrono::duration_cast<Interval>(clock->now() - start) >= interval;
    }

    bool forced = false;
    std::chrono::time_point<Clock, std::chrono::nanoseconds> start{};
    // Not owned.
    const SimpleClock<Clock>* clock = nullptr;
    // 0: no interval set.
    Interval interval = Interval::zero();
};

} // namespace zel::fundamentals
