#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/clocks/TimeoutError.h"

#include <chrono>
#include <functional>
#include <limits>

namespace zel::fundamentals {

namespace internals {

// Sleeps on the system's steady clock; a sleep past the clock's end stops at its end.
void sleepSaturating(std::chrono::nanoseconds interval);

template <typename Duration>
[[nodiscard]] std::chrono::nanoseconds toSaturatedNanoseconds(Duration interval) noexcept
{
    constexpr auto longest = std::chrono::nanoseconds::max();
    if (std::chrono::duration<long double, std::nano>(interval).count() >= static_cast<long double>(longest.count())) {
        return longest;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(interval);
}

[[noreturn]] void throwWaitingTimeout();

// The wait with the sleep handed in, so that tests run it without sleeping.
template <typename PollInterval, typename Timeout, typename Sleep>
void waitUntil(const std::function<bool()>& predicate, const SteadyClock& clock, PollInterval pollInterval,
    Timeout timeout, Sleep&& sleep)
{
    const auto start = clock.now();
    // The predicate comes first, so one that already holds costs no sleep and no second clock
    // read; the time-out is looked at only after it failed.
    while (!predicate()) {
        if (timeout > Timeout::zero() && std::chrono::duration_cast<Timeout>(clock.now() - start) >= timeout) {
            throwWaitingTimeout();
        }
        sleep(toSaturatedNanoseconds(pollInterval));
    }
}

} // namespace internals

// Blocks the calling thread until the predicate holds, trying it every poll interval. Throws
// TimeoutError once the time since the start, in whole units of the timeout's type, reaches the
// timeout; a timeout of zero or less waits without limit. Exceptions of the predicate end the
// wait and reach the caller unchanged.
template <typename PollInterval, typename Timeout>
void waitUntil(
    const std::function<bool()>& predicate, const SteadyClock& clock, PollInterval pollInterval, Timeout timeout)
{
    internals::waitUntil(predicate, clock, pollInterval, timeout, internals::sleepSaturating);
}

} // namespace zel::fundamentals
