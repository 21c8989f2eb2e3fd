/*
 * Checks when an ElapsedTimer counts its limit as reached, on a fake clock advanced by hand so
 * that the exact edge is tested without waiting. The timer reads the clock it was given at
 * construction, and force or restart then change its answer.
 */
#include "zel/fundamentals/clocks/ElapsedTimer.h"

#include "tests/support/common/FakeSteadyClock.h"

#include <gtest/gtest.h>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;
using test_support::FakeSteadyClock;

TEST(ElapsedTimer, elapsesAtTheLimitInWholeMilliseconds)
{
    FakeSteadyClock clock;
    const ElapsedTimer timer(clock, 1000ms);
    // 999.9 ms count as 999 whole milliseconds, still short of 1000. The next 100 us reach the
    // limit exactly, which is enough.
    clock.advance(999ms + 900us);
    EXPECT_FALSE(timer.hasElapsed());
    clock.advance(100us);
    EXPECT_TRUE(timer.hasElapsed());
    clock.advance(1h);
    EXPECT_TRUE(timer.hasElapsed());
}

TEST(ElapsedTimer, aLimitOfZeroElapsesOnlyWhenForced)
{
    FakeSteadyClock clock;
    ElapsedTimer timer(clock, 0ms);
    clock.advance(24h);
    EXPECT_FALSE(timer.hasElapsed());
    timer.force();
    EXPECT_TRUE(timer.hasElapsed());
    EXPECT_TRUE(ElapsedTimer(clock, 0ms, true).hasElapsed());
}

TEST(ElapsedTimer, restartCountsFromNowAndClearsTheForcedFlag)
{
    FakeSteadyClock clock;
    ElapsedTimer timer(clock, 5000ms, true);
    EXPECT_TRUE(timer.hasElapsed());
    clock.advance(7s);
    // Without a new start the 7 s already passed would exceed the limit of 5 s.
    timer.restart();
    EXPECT_FALSE(timer.isForced());
    EXPECT_FALSE(timer.hasElapsed());
    clock.advance(5s);
    EXPECT_TRUE(timer.hasElapsed());

    // Timers are values: a restarted copy does not move the original.
    ElapsedTimer copy = timer;
    copy.restart();
    EXPECT_TRUE(timer.hasElapsed());
    EXPECT_FALSE(copy.hasElapsed());
}

} // namespace
} // namespace zel::fundamentals
