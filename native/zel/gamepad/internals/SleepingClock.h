#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <functional>

namespace zel::gamepad::internal {

// The steady clock that a backend's start-up waits read, and how to sleep until a point of it.
// Tests hand in a clock they move by hand.
struct SleepingClock {
    const fundamentals::SteadyClock* clock = nullptr;
    std::function<void(fundamentals::SteadyClock::time_point deadline)> sleepUntil;
};

// The process's steady clock and the thread's own sleep.
[[nodiscard]] SleepingClock systemSleepingClock();

} // namespace zel::gamepad::internal
