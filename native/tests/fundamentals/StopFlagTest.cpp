#include "zel/fundamentals/signals/StopFlag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;

TEST(StopFlagTest, aStopEndsAWaitAtOnceAndEveryLaterWaitReturnsStopped)
{
    StopFlag flag;
    EXPECT_FALSE(flag.isStopped());
    EXPECT_FALSE(flag.waitFor(0ms)) << "an empty period passes without a stop";

    // A wait of an hour that only the stop can end.
    std::thread stopper([&flag] { flag.stop(); });
    EXPECT_TRUE(flag.waitFor(std::chrono::hours(1)));
    stopper.join();

    EXPECT_TRUE(flag.isStopped());
    EXPECT_TRUE(flag.waitFor(std::chrono::hours(1)));
}

} // namespace
} // namespace zel::fundamentals
