/*
 * Supplies the real sleep and the time-out exception that the wait templates call.
 */
#include "zel/fundamentals/clocks/WaitUntil.h"

#include <thread>

namespace zel::fundamentals::internals {

void sleepSaturating(std::chrono::nanoseconds interval)
{
    using std::chrono::steady_clock;
    const auto now = steady_clock::now();
    // Adding such an interval to now would overflow the clock's signed count, so the remainder is
    // compared instead.
    if (interval > steady_clock::time_point::max() - now) {
        std::this_thread::sleep_until(steady_clock::time_point::max());
        return;
    }
    std::this_thread::sleep_for(interval);
}

void throwWaitingTimeout()
{
    throw TimeoutError("The waiting timeout was triggered.");
}

} // namespace zel::fundamentals::internals
