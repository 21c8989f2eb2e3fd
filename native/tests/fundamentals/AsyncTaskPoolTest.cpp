/*
 * These tests fix the promises of AsyncTaskPool: a task never waits for a busy thread, an idle
 * thread is used again, exceptions arrive in the future, and destruction waits for the tasks.
 * Promises serve as gates that hold tasks back until the test lets them go, so the results do not
 * depend on sleeping for a guessed time.
 */
#include "zel/fundamentals/AsyncTaskPool.h"

#include "tests/support/common/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;
using test_support::waitLimit;

TEST(AsyncTaskPoolTest, aTaskStartsAtOnceEvenWhileEveryEarlierTaskBlocks)
{
    AsyncTaskPool pool;
    std::promise<void> release;
    // A shared future, because three tasks wait for the same event and each holds its own copy.
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> blocked;
    for (int index = 0; index < 3; ++index) {
        blocked.push_back(pool.start([released] { released.wait(); }));
    }
    // Only a task that runs beside the three blocked ones can open the gate for them.
    auto opener = pool.start([&release] { release.set_value(); });

    ASSERT_EQ(opener.wait_for(waitLimit), std::future_status::ready);
    for (auto& task : blocked) {
        ASSERT_EQ(task.wait_for(waitLimit), std::future_status::ready);
    }
    // Three blocked tasks and the opener ran side by side, which takes four threads.
    EXPECT_EQ(pool.threadCount(), 4U);
}

TEST(AsyncTaskPoolTest, anIdleThreadServesTheNextTask)
{
    AsyncTaskPool pool;
    std::thread::id first;
    std::thread::id second;
    pool.start([&] { first = std::this_thread::get_id(); }).get();
    // A ready future does not yet mean that the thread counts as idle. Without this wait the
    // second task could come too early and get a new thread.
    ASSERT_TRUE(test_support::pollUntil([&pool] { return pool.idleThreadCount() == 1; })) << "no thread became idle";

    pool.start([&] { second = std::this_thread::get_id(); }).get();

    EXPECT_EQ(first, second);
    EXPECT_EQ(pool.threadCount(), 1U);
    EXPECT_NE(first, std::this_thread::get_id());
}

TEST(AsyncTaskPoolTest, theFutureCarriesTheTasksException)
{
    AsyncTaskPool pool;
    auto failing = pool.start([] { throw std::runtime_error("listener failed"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    // The thread survives its task's exception.
    pool.start([] {}).get();
}

TEST(AsyncTaskPoolTest, threadsWithoutIdleLifetimeEndAfterEachTaskAndEveryTaskStillRuns)
{
    // With an idle lifetime of zero a thread may be ending just as the next task arrives, and that
    // task must not be lost.
    AsyncTaskPool pool(0ms);
    std::atomic<int> runs{0};
    for (int index = 0; index < 50; ++index) {
        pool.start([&runs] { ++runs; }).get();
    }
    EXPECT_EQ(runs, 50);
}

TEST(AsyncTaskPoolTest, destructionWaitsForTheTasksStillRunningOrWaiting)
{
    // Declared before the pool, because the tasks still write to it while the pool is being
    // destroyed.
    std::atomic<int> finished{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::optional<AsyncTaskPool> pool(std::in_place);
    // The futures are dropped at once, and dropping one must not wait for its task: the gate opens
    // only after this loop, so the test would hang here.
    for (int index = 0; index < 4; ++index) {
        (void)pool->start([released, &finished] {
            released.wait();
            ++finished;
        });
    }
    // Destruction blocks until the tasks have ended, so it runs on a second thread while this one
    // opens the gate.
    std::thread destroyer([&pool] { pool.reset(); });
    release.set_value();
    destroyer.join();
    EXPECT_EQ(finished, 4);
}

} // namespace
} // namespace zel::fundamentals
