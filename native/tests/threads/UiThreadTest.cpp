/*
 * Checks which thread counts as the UI thread and what a call from the wrong one does. The record
 * belongs to the whole process, so tests that set it do so in a fresh process or in a death test's
 * child. Before anything is recorded, isUiThread is false, yet expectUiThread lets calls pass.
 */
#include "zel/threads/UiThread.h"

#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace zel::threads {
namespace {

// Named, so that the check's message can name it.
void fromAWorker()
{
    expectUiThread();
}

TEST(UiThread, onlyTheRecordedThreadIsTheUiThread)
{
    test_support::runInFreshProcess([] {
        // As in the updater: nothing recorded, no thread is the UI thread.
        EXPECT_FALSE(isUiThread());
        // Starts as the opposite of the expected value, so the check fails if the thread never
        // stores its answer.
        bool workerBefore = true;
        std::thread([&workerBefore] { workerBefore = isUiThread(); }).join();
        EXPECT_FALSE(workerBefore);

        recordUiThread();
        EXPECT_TRUE(isUiThread());
        bool worker = true;
        std::thread([&worker] { worker = isUiThread(); }).join();
        EXPECT_FALSE(worker);
    });
}

TEST(UiThread, aMainThreadOnlyCallFromAnotherThreadStopsACheckedBuild)
{
    if (!uiThreadChecksEnabled()) {
        GTEST_SKIP() << "release builds do not check the thread";
    }
    // The threadsafe style runs the test binary anew for the child instead of only forking a
    // process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test_support::ChildWatchdog watchdog("the death test's child");
    watchdog.watchNewChildren();
    EXPECT_DEATH(
        {
            recordUiThread();
            expectUiThread();
            std::thread(fromAWorker).join();
        },
        "fromAWorker\\(\\) may only be called on the UI thread \\(.*UiThreadTest.cpp:[0-9]+\\)");
}

TEST(UiThread, mainThreadOnlyCallsPassOnTheUiThreadAndWhileNoneIsRecorded)
{
    test_support::runInFreshProcess([] {
        std::thread([] { expectUiThread(); }).join();
        recordUiThread();
        expectUiThread();
    });
}

} // namespace
} // namespace zel::threads
