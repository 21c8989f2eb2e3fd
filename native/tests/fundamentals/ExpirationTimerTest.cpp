/*
 * Checks the edge at which an ExpirationTimer expires, on a fake clock advanced by hand. The time
 * passed is cut to whole units of the interval before it is compared, and the forced flag and a
 * zero interval are the two cases that bypass this count.
 */
#include "zel/fundamentals/clocks/ExpirationTimer.h"

#include "tests/support/common/FakeSteadyClock.h"

#include <gtest/gtest.h>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;
using test_support::FakeSteadyClock;

TEST(ExpirationTimer, expiresWhenTheWholeSecondsReachTheInterval)
{
    FakeSteadyClock clock;
    const auto timer = ExpirationTimer<>::startingNow(clock, 10s);
    // One nanosecond short of 10 s is cut to 9 whole seconds, so the timer still runs.
    clock.advance(9s + 999'999'999ns);
    EXPECT_FALSE(timer.isExpired());
    clock.advance(1ns);
    EXPECT_TRUE(timer.isExpired());
}

TEST(ExpirationTimer, aForcedTimerIsExpiredAndOneWithoutIntervalNever)
{
    FakeSteadyClock clock;
    // As a token timer starts before its first token: forced, no interval, and no clock read.
    ExpirationTimer<> timer{true, clock.now(), &clock, 0s};
    EXPECT_TRUE(timer.isExpired());
    // Only the flag made it expired.
    timer.forced = false;
    clock.advance(24h);
    EXPECT_FALSE(timer.isExpired());
    EXPECT_FALSE(ExpirationTimer<>{}.isExpired());
}

TEST(ExpirationTimer, theIntervalUnitIsChosenPerInstance)
{
    FakeSteadyClock clock;
    const auto timer = ExpirationTimer<std::chrono::milliseconds>::startingNow(clock, 5000ms);
    clock.advance(4999ms + 999us);
    EXPECT_FALSE(timer.isExpired());
    clock.advance(1us);
    EXPECT_TRUE(timer.isExpired());
}

} // namespace
} // namespace zel::fundamentals
