#include "zel/http/internals/RequestQueue.h"

#include "tests/support/common/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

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
    if (!ended) {
        HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
        queue.push(RequestContext(std::move(request), nullptr));
    }
    EXPECT_FALSE(popped.get().hasValue());
}

} // namespace
} // namespace zel::http::internals
