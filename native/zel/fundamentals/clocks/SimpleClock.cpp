/*
 * Hands out one shared instance of each standard clock.
 */
#include "zel/fundamentals/clocks/SimpleClock.h"

namespace zel::fundamentals {

const StdChronoClock<std::chrono::steady_clock>& processSteadyClock() noexcept
{
    // A local static is built once, even when several threads make the first call together.
    static const StdChronoClock<std::chrono::steady_clock> clock;
    return clock;
}

const StdChronoClock<std::chrono::system_clock>& processSystemClock() noexcept
{
    static const StdChronoClock<std::chrono::system_clock> clock;
    return clock;
}

} // namespace zel::fundamentals
