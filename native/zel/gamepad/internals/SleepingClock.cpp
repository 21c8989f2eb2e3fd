/*
 * Pairs a borrowed pointer to the process's steady clock with a sleep that blocks whichever thread
 * calls it.
 */
#include "zel/gamepad/internals/SleepingClock.h"

#include <thread>

namespace zel::gamepad::internal {

SleepingClock systemSleepingClock()
{
    return SleepingClock{&fundamentals::processSteadyClock(),
        [](fundamentals::SteadyClock::time_point deadline) { std::this_thread::sleep_until(deadline); }};
}

} // namespace zel::gamepad::internal
