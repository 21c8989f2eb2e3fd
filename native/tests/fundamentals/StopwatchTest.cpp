/*
 * Checks how Stopwatch counts time, using a FakeSteadyClock that the tests advance by hand, so the
 * results are exact and need no sleeping.
 */
#include "zel/fundamentals/clocks/Stopwatch.h"

#include "tests/support/common/FakeSteadyClock.h"

#include <gtest/gtest.h>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;
using test_support::FakeSteadyClock;

TEST(Stopwatch, measuresNothingBeforeItStarts)
{
    FakeSteadyClock clock;
    const Stopwatch stopwatch(clock);
    clock.advance(5s);
    EXPECT_EQ(stopwatch.elapsedMilliseconds(), 0);
}

TEST(Stopwatch, aSecondStartKeepsTheFirstAndARunningLapCountsToNow)
{
    FakeSteadyClock clock;
    Stopwatch stopwatch(clock);
    stopwatch.start();
    clock.advance(300ms);
    stopwatch.start();
    // The total is 300 ms + 450.999 ms = 750.999 ms, which is cut to 750, not rounded; one more
    // microsecond makes it 751. Had the second start begun a new measurement, the result would be
    // 450.
    clock.advance(450ms + 999us);
    EXPECT_EQ(stopwatch.elapsedMilliseconds(), 750);
    clock.advance(1us);
    EXPECT_EQ(stopwatch.elapsedMilliseconds(), 751);
}

TEST(Stopwatch, restartDropsTheLapsAndStartsAgain)
{
    FakeSteadyClock clock;
    Stopwatch stopwatch(clock);
    stopwatch.start();
    clock.advance(10s);
    // The ten seconds before this call are dropped and no separate start is needed, so 40 ms
    // remain.
    stopwatch.restart();
    clock.advance(40ms);
    EXPECT_EQ(stopwatch.elapsedMilliseconds(), 40);
}

} // namespace
} // namespace zel::fundamentals
