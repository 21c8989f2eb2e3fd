#pragma once

// A settings write's wait on a test's clock, so that a bound passes without the test waiting.

#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/ManualSteadyClock.h"

#include <chrono>

namespace zel::test_support {

// A wait with the bound, whose sleeps move the clock to their end at once.
[[nodiscard]] inline settings::LockWait lockWaitOn(ManualSteadyClock& clock, std::chrono::milliseconds bound)
{
    settings::LockWait wait;
    wait.bound = bound;
    wait.clock = &clock;
    wait.sleepUntil = [&clock](fundamentals::SteadyClock::time_point deadline) { clock.skipTo(deadline); };
    return wait;
}

} // namespace zel::test_support
