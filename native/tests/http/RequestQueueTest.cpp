/*
 * Checks the blocking queue that hands requests to workers. A waiting thread is registered as
 * idle, and its wait ends with a request, at its timeout, or empty after wakeAll. The tests wait
 * in threads of their own with a timeout of an hour, so that a wait which ends early can only have
 * been ended by the push or wake-up under test.
 */
#include "zel/http/internals/RequestQueue.h"

#include "tests/support/common/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace zel::http::internals {
namespace {

using namespace std::chrono_literals;

TEST(RequestQueueTest, wakeAllEndsAWaitOnTheEmptyQueueLongBeforeItsTimeout)
{
    RequestQueue queue;
    auto popped = std::async(std::launch::async, [&queue] { return queue.waitAndPop(std::chrono::hours(1)); });
    // The wait may begin after a wake-up: wake until it ends, within a bound far below its timeout.
    const bool ended = test_support::pollUntil([&] {
        queue.wakeAll();
        return popped.wait_for(0s) == std::future_status::ready;
    });
    EXPECT_TRUE(ended) << "a stopping processor would wait for the whole timeout of its workers";
    // If the wake-up failed, the thread would still be waiting and the get() below would block for
    // the hour. The pushed request releases it, and the test fails at once.
    if (!ended) {
        HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
        queue.push(RequestContext(std::move(request), nullptr));
    }
    EXPECT_FALSE(popped.get().hasValue());
}

RequestContext contextFor(const std::string& path)
{
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
    request.path = QString::fromStdString(path);
    return RequestContext(std::move(request), nullptr);
}

// The worker whose connection was used last gets the next request; the others stay asleep.
TEST(RequestQueueTest, theWorkerThatBecameIdleLastTakesTheNextRequest)
{
    RequestQueue queue;
    // Starts a worker that waits once and returns the path it received, or an empty text if its
    // wait ended without a request.
    const auto waitFor = [&queue] {
        return std::async(std::launch::async, [&queue] {
            auto popped = queue.waitAndPop(std::chrono::hours(1));
            return popped.hasValue() ? popped.value().request.path.toStdString() : std::string();
        });
    };
    auto earlier = waitFor();
    // The second wait starts only when the first is registered. Otherwise the threads could
    // register in either order and the test would not know which became idle last.
    ASSERT_TRUE(test_support::pollUntil([&] { return queue.waitingCount() == 1; }));
    auto later = waitFor();
    ASSERT_TRUE(test_support::pollUntil([&] { return queue.waitingCount() == 2; }));

    queue.push(contextFor("/first"));
    EXPECT_EQ(later.get(), "/first");
    // The earlier worker is still registered and its future is not ready, so the push woke one
    // thread and not both.
    EXPECT_EQ(queue.waitingCount(), 1U);
    EXPECT_NE(earlier.wait_for(0s), std::future_status::ready);

    queue.push(contextFor("/second"));
    EXPECT_EQ(earlier.get(), "/second");
    EXPECT_EQ(queue.waitingCount(), 0U);
    EXPECT_EQ(queue.size(), 0U);
}

TEST(RequestQueueTest, aWaitEndsEmptyAtItsTimeoutAndLeavesTheIdleWorkers)
{
    RequestQueue queue;
    EXPECT_FALSE(queue.waitAndPop(1ms).hasValue());
    // A wait that timed out must take itself off the idle list, or a later push could pick a
    // worker that is no longer waiting.
    EXPECT_EQ(queue.waitingCount(), 0U);

    // A request pushed with nobody waiting is taken by the next wait at once.
    queue.push(contextFor("/queued"));
    const auto popped = queue.waitAndPop(std::chrono::hours(1));
    ASSERT_TRUE(popped.hasValue());
    EXPECT_EQ(popped.value().request.path.toStdString(), "/queued");
}

} // namespace
} // namespace zel::http::internals
