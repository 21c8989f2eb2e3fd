/*
 * Blocks a thread by polling for as long as a pause lasts; the abort overload supplies its own
 * condition and interval to the general one.
 */
#include "zel/fundamentals/signals/PauseSignal.h"

#include "zel/fundamentals/signals/AbortSignal.h"

#include <thread>

namespace zel::fundamentals {
namespace {

constexpr std::chrono::milliseconds abortCheckInterval{2000};

// A deadline past the clock's range stops at its maximum.
std::chrono::steady_clock::time_point saturatedDeadline(std::chrono::milliseconds interval)
{
    using std::chrono::steady_clock;
    const steady_clock::time_point now = steady_clock::now();
    const auto room = steady_clock::time_point::max() - now;
    // Rounding the room down to milliseconds avoids widening the interval to the clock's finer
    // unit, which would overflow for a value such as milliseconds::max().
    if (interval >= std::chrono::duration_cast<std::chrono::milliseconds>(room)) {
        return steady_clock::time_point::max();
    }
    return now + interval;
}

} // namespace

const PauseSignal& processPauseSignal() noexcept
{
    static const PauseSignal signal;
    return signal;
}

void waitWhenPaused(
    const PauseSignal& pauseSignal, std::chrono::milliseconds pollInterval, const std::function<bool()>& condition)
{
    // The condition is not called once the pause is clear. A change during a sleep is noticed only
    // when that sleep ends.
    while (pauseSignal.isPaused() && condition()) {
        std::this_thread::sleep_until(saturatedDeadline(pollInterval));
    }
}

void waitWhenPaused(const PauseSignal& pauseSignal, const AbortSignal& abortSignal)
{
    waitWhenPaused(pauseSignal, abortCheckInterval, [&abortSignal] { return !abortSignal.isAborted(); });
}

} // namespace zel::fundamentals
