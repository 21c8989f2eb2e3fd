#include "zel/threads/UiThread.h"

#include "tests/support/FreshProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace zel::threads {
namespace {

TEST(UiThread, onlyTheRecordedThreadIsTheUiThread)
{
    test_support::runInFreshProcess([] {
        // As in the updater: nothing recorded, no thread is the UI thread.
        EXPECT_FALSE(isUiThread());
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            recordUiThread();
            expectUiThread("UiThreadTest");
            std::thread([] { expectUiThread("fromAWorker"); }).join();
        },
        "fromAWorker may only be called on the UI thread");
}

TEST(UiThread, mainThreadOnlyCallsPassOnTheUiThreadAndWhileNoneIsRecorded)
{
    test_support::runInFreshProcess([] {
        std::thread([] { expectUiThread("beforeARecord"); }).join();
        recordUiThread();
        expectUiThread("onTheUiThread");
    });
}

} // namespace
} // namespace zel::threads
