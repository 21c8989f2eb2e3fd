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

} // namespace
} // namespace zel::threads
