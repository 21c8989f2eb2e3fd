#include "zel/fundamentals/AsyncTaskPool.h"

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

// Only a bound for a fault that would otherwise hang the test; passing runs never reach it.
constexpr auto hangGuard = 30s;

void awaitIdleThreads(const AsyncTaskPool& pool, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (pool.idleThreadCount() != count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no thread became idle";
        std::this_thread::yield();
    }
}

TEST(AsyncTaskPoolTest, aTaskStartsAtOnceEvenWhileEveryEarlierTaskBlocks)
{
    AsyncTaskPool pool;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> blocked;
    for (int index = 0; index < 3; ++index) {
        blocked.push_back(pool.start([released] { released.wait(); }));
    }
    // Only a task that runs beside the three blocked ones can open the gate for them.
    auto opener = pool.start([&release] { release.set_value(); });

    ASSERT_EQ(opener.wait_for(hangGuard), std::future_status::ready);
    for (auto& task : blocked) {
        ASSERT_EQ(task.wait_for(hangGuard), std::future_status::ready);
    }
    EXPECT_EQ(pool.threadCount(), 4U);
}

TEST(AsyncTaskPoolTest, anIdleThreadServesTheNextTask)
{
    AsyncTaskPool pool;
    std::thread::id first;
    std::thread::id second;
    pool.start([&] { first = std::this_thread::get_id(); }).get();
    awaitIdleThreads(pool, 1);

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
    AsyncTaskPool pool(0ms);
    std::atomic<int> runs{0};
    for (int index = 0; index < 50; ++index) {
        pool.start([&runs] { ++runs; }).get();
    }
    EXPECT_EQ(runs, 50);
}

TEST(AsyncTaskPoolTest, destructionWaitsForTheTasksStillRunningOrWaiting)
{
    std::atomic<int> finished{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::optional<AsyncTaskPool> pool(std::in_place);
    for (int index = 0; index < 4; ++index) {
        (void)pool->start([released, &finished] {
            released.wait();
            ++finished;
        });
    }
    std::thread destroyer([&pool] { pool.reset(); });
    release.set_value();
    destroyer.join();
    EXPECT_EQ(finished, 4);
}

} // namespace
} // namespace zel::fundamentals
