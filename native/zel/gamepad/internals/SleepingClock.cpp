#include "zel/gamepad/internals/SleepingClock.h"

#include <thread>

namespace zel::gamepad::internals {

SleepingClock systemSleepingClock()
{
    return SleepingClock{&fundamentals::processSteadyClock(),
        [](fundamentals::SteadyClock::time_point deadline) { std::this_thread::sleep_until(deadline); }};
}

} // namespace zel::gamepad::internals
