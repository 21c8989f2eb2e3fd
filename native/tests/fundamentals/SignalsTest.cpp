/*
 * Checks the flags that let one thread stop or hold another's work: AbortSignal with its reason,
 * and PauseSignal with the waitWhenPaused helpers that poll it. The general helper waits while the
 * pause is set and a caller's condition holds; the other form takes an AbortSignal in place of the
 * condition. Polling intervals are chosen so that an unwanted sleep would be noticed, and two
 * tests change a flag from a second thread.
 */
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/fundamentals/signals/PauseSignal.h"

#include "tests/support/common/Waiting.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;

TEST(AbortSignal, startsNotAbortedAndKeepsTheLastReason)
{
    AbortSignal signal;
    EXPECT_FALSE(signal.isAborted());
    EXPECT_EQ(signal.reason(), AbortReason::None);

    signal.abort(AbortReason::UserRequestedSuspend);
    EXPECT_TRUE(signal.isAborted());
    EXPECT_EQ(signal.reason(), AbortReason::UserRequestedSuspend);

    // A later abort replaces the reason of the earlier one, and the signal stays aborted.
    signal.abort(AbortReason::ClientShutdown);
    EXPECT_TRUE(signal.isAborted());
    EXPECT_EQ(signal.reason(), AbortReason::ClientShutdown);
}

TEST(AbortSignal, anAbortOnAnotherThreadIsSeenByThePollingTask)
{
    AbortSignal signal;
    std::thread executor([&] { signal.abort(AbortReason::AuthLost); });
    // This loop ends only when the other thread's write becomes visible here, so a failure would
    // show as a hang.
    while (!signal.isAborted()) {
        std::this_thread::yield();
    }
    executor.join();
    EXPECT_EQ(signal.reason(), AbortReason::AuthLost);
}

TEST(AbortReasonText, isTheValueName)
{
    EXPECT_EQ(fmt::format("{}", AbortReason::None), "None");
    EXPECT_EQ(fmt::format("{}", AbortReason::ClientShutdown), "ClientShutdown");
    EXPECT_EQ(fmt::format("{}", AbortReason::UserRequestedSuspend), "UserRequestedSuspend");
    EXPECT_EQ(fmt::format("{}", AbortReason::UserRequestedDelete), "UserRequestedDelete");
    EXPECT_EQ(fmt::format("{}", AbortReason::AuthLost), "AuthLost");
    EXPECT_EQ(fmt::format("{}", AbortReason::ProductUninstalled), "ProductUninstalled");
}

TEST(AbortReasonText, aNumberOutsideTheListIsRefused)
{
    try {
        (void)fmt::format("{}", static_cast<AbortReason>(6));
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type AbortReason(6) to its weak type mapping.");
    }
}

TEST(WaitWhenPaused, checksThePauseBeforeTheCondition)
{
    PauseSignal pause;
    int conditionCalls = 0;
    // With no pause set, the call must return before it sleeps or asks the condition. One sleep at
    // this interval would stall the test for an hour.
    waitWhenPaused(pause, 1h, [&] {
        ++conditionCalls;
        return true;
    });
    EXPECT_EQ(conditionCalls, 0);
}

TEST(WaitWhenPaused, pollsWhilePausedUntilTheConditionFails)
{
    PauseSignal pause;
    pause.setPaused(true);
    int conditionCalls = 0;
    // The condition holds on calls 1 and 2 and fails on call 3, which ends the wait although the
    // pause is still set.
    waitWhenPaused(pause, 1ms, [&] { return ++conditionCalls < 3; });
    EXPECT_EQ(conditionCalls, 3);
    EXPECT_TRUE(pause.isPaused());
}

TEST(WaitWhenPaused, returnsOnceAnotherThreadClearsThePause)
{
    PauseSignal pause;
    pause.setPaused(true);
    std::atomic<int> polls{0};
    std::thread owner([&] {
        // Waiting for two polls ensures that the main thread is really inside the loop before the
        // pause is cleared. Clearing it earlier could let the wait return without polling at all.
        EXPECT_TRUE(test_support::pollUntil([&polls] { return polls.load() >= 2; }));
        pause.setPaused(false);
    });
    // The condition never fails, so only the cleared pause can end this wait.
    waitWhenPaused(pause, 1ms, [&] {
        ++polls;
        return true;
    });
    owner.join();
    EXPECT_FALSE(pause.isPaused());
}

TEST(WaitWhenPaused, theAbortFormReturnsAtOnceWhenNotPausedOrAborted)
{
    // Either case must return before the first two-second poll.
    const auto start = std::chrono::steady_clock::now();
    PauseSignal pause;
    AbortSignal abort;
    waitWhenPaused(pause, abort);

    pause.setPaused(true);
    // The abort is set before the call, so the pause alone would hold the wait and the abort has
    // to end it.
    abort.abort(AbortReason::ClientShutdown);
    waitWhenPaused(pause, abort);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

} // namespace
} // namespace zel::fundamentals
