/*
 * Tests a polling wait that tries a predicate, checks the timeout and sleeps, until the predicate
 * holds, the time is up or the predicate throws. Most tests call the internal form with a fake
 * clock and a recorded sleep that moves this clock on, so minutes or days pass without real
 * waiting. The number of tries, sleeps and clock reads then shows the exact order of steps. The
 * last test uses the real clock and real sleeps.
 */
#include "zel/fundamentals/clocks/WaitUntil.h"

#include "tests/support/common/FakeSteadyClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;
using test_support::FakeSteadyClock;

// Instead of sleeping, moves the fake clock on by the poll interval and remembers the sleep.
struct RecordingSleep {
    // References, so that a copy of this object still moves the test's own clock and fills its own
    // list.
    FakeSteadyClock& clock;
    std::vector<std::chrono::nanoseconds>& sleeps;

    void operator()(std::chrono::nanoseconds interval) const
    {
        sleeps.push_back(interval);
        // Without this the fake time would stand still between tries, and a predicate that stays
        // false would never reach its timeout.
        clock.advance(interval);
    }
};

TEST(WaitUntil, aPredicateThatHoldsAtOnceCostsNoSleepAndOneClockRead)
{
    FakeSteadyClock clock;
    std::vector<std::chrono::nanoseconds> sleeps;
    int calls = 0;
    internals::waitUntil(
        [&] {
            ++calls;
            return true;
        },
        clock, 100ms, 1s, RecordingSleep{clock, sleeps});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sleeps.empty());
    // The single read leaves none for a timeout check: success is decided before the time is
    // looked at.
    EXPECT_EQ(clock.reads(), 1);
}

TEST(WaitUntil, thePredicateIsTriedAfterEverySleepUntilItHolds)
{
    FakeSteadyClock clock;
    std::vector<std::chrono::nanoseconds> sleeps;
    int calls = 0;
    internals::waitUntil([&] { return ++calls == 4; }, clock, 100ms, 5min, RecordingSleep{clock, sleeps});
    EXPECT_EQ(calls, 4);
    // Four tries have three sleeps between them.
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(3, 100ms));
}

TEST(WaitUntil, theTimeoutComparesWholeUnitsOfItsType)
{
    FakeSteadyClock clock;
    std::vector<std::chrono::nanoseconds> sleeps;
    const auto start = clock.now();
    int calls = 0;
    // 1.9 s after the start counts as 1 whole second and goes on; 2.0 s ends the wait.
    const auto predicate = [&] {
        ++calls;
        const auto sinceStart = clock.now() - start;
        // Strictly more than 2 s, so the predicate is still false at exactly 2.0 s, where the
        // timeout has to strike. Had the wait gone on to 2.1 s, it would have succeeded and thrown
        // nothing.
        return sinceStart > 2s;
    };
    EXPECT_THROW(internals::waitUntil(predicate, clock, 100ms, 2s, RecordingSleep{clock, sleeps}), TimeoutError);
    // Tries at 0 ms, 100 ms, ..., 2000 ms: the check at 1900 ms still slept once more.
    EXPECT_EQ(calls, 21);
    EXPECT_EQ(sleeps.size(), 20U);
}

TEST(WaitUntil, theTimeoutErrorCarriesItsMessage)
{
    FakeSteadyClock clock;
    // The public form takes no replacement for the sleep, so the clock itself has to move on with
    // each read. One minute per read reaches the timeout without real waiting.
    clock.setStepPerRead(1min);
    try {
        waitUntil([] { return false; }, clock, 0ms, 1min);
        FAIL() << "expected TimeoutError";
    } catch (const TimeoutError& error) {
        EXPECT_EQ(error.message(), "The waiting timeout was triggered.");
    }
}

TEST(WaitUntil, aTimeoutOfZeroOrLessNeverEnds)
{
    // Zero and negative timeouts mean no limit, not an immediate timeout. Only the predicate ends
    // this wait, after some 50 days of fake time.
    for (const auto timeout : {0s, -5s}) {
        FakeSteadyClock clock;
        std::vector<std::chrono::nanoseconds> sleeps;
        int calls = 0;
        internals::waitUntil(
            [&] {
                // A day passes between tries.
                clock.advance(24h);
                return ++calls == 50;
            },
            clock, 1ms, timeout, RecordingSleep{clock, sleeps});
        EXPECT_EQ(calls, 50) << timeout.count();
    }
}

TEST(WaitUntil, anExceptionOfThePredicateEndsTheWaitUnchanged)
{
    FakeSteadyClock clock;
    std::vector<std::chrono::nanoseconds> sleeps;
    int calls = 0;
    const auto predicate = [&]() -> bool {
        if (++calls == 3) {
            throw std::runtime_error("predicate failed");
        }
        return false;
    };
    // The inner block checks the message and rethrows the same exception, so the macro can still
    // check its type.
    EXPECT_THROW(
        {
            try {
                internals::waitUntil(predicate, clock, 10ms, 1s, RecordingSleep{clock, sleeps});
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "predicate failed");
                throw;
            }
        },
        std::runtime_error);
    // The third try comes after two sleeps, and its exception leaves at once, without a third.
    EXPECT_EQ(sleeps.size(), 2U);
}

TEST(WaitUntil, pollIntervalsBeyondTheClockRangeSaturate)
{
    // 2147483647 hours are about 7.7 * 10^21 ns, far above the 64-bit limit of about 9.2 * 10^18.
    // A plain duration_cast would overflow here, possibly into a negative interval.
    EXPECT_EQ(internals::toSaturatedNanoseconds(
                  std::chrono::duration<std::int32_t, std::ratio<3600>>(std::numeric_limits<std::int32_t>::max())),
        std::chrono::nanoseconds::max());
    EXPECT_EQ(internals::toSaturatedNanoseconds(std::chrono::hours::max()), std::chrono::nanoseconds::max());
    EXPECT_EQ(internals::toSaturatedNanoseconds(100ms), 100ms);
    EXPECT_EQ(internals::toSaturatedNanoseconds(std::chrono::duration<std::int32_t, std::milli>(7)), 7ms);
}

TEST(WaitUntil, realSleepsUseTheSystemSteadyClock)
{
    // A short real wait on the process clock: the predicate holds on its third try.
    int calls = 0;
    const auto before = std::chrono::steady_clock::now();
    waitUntil([&] { return ++calls == 3; }, processSteadyClock(), 1ms, 10s);
    EXPECT_EQ(calls, 3);
    // Three tries have two sleeps of at least 1 ms between them. There is no upper bound, because
    // the system may stretch a sleep.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 2ms);
}

} // namespace
} // namespace zel::fundamentals
