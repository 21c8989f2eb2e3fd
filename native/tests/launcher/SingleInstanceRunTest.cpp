// The test option that shortens the waits given to a running launcher: it may only shorten them.

#include "zel/launcher/SingleInstanceRun.h"

#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace zel::launcher {
namespace {

// A value counts only as a whole number below the built-in 30 seconds and above zero: "29" gives
// 29 seconds, while "600", "0" and "2s" leave 30.
TEST(ShutdownWaitsTest, theTestOptionOnlyShortensBothLimits)
{
    using std::chrono::seconds;
    struct Case {
        std::optional<std::string> value;
        seconds limit;
    };
    for (const Case& each : {
             Case{std::nullopt, seconds(30)},
             Case{"2", seconds(2)},
             Case{"29", seconds(29)},
             Case{"30", seconds(30)},
             Case{"600", seconds(30)},
             Case{"0", seconds(30)},
             Case{"-5", seconds(30)},
             Case{"2s", seconds(30)},
             Case{"", seconds(30)},
         }) {
        // Holds the variable for this round only, and has to exist before `shutdownWaits()` reads
        // the environment. Without a value the variable is unset.
        const test_support::ScopedEnvironmentVariable variable("ZEL_SINGLE_INSTANCE_WAIT_SECONDS", each.value);
        const auto waits = shutdownWaits();
        const std::string name = each.value.value_or("<unset>");
        EXPECT_EQ(waits.answer, each.limit) << name;
        EXPECT_EQ(waits.exit, each.limit) << name;
        // These two intervals are no limits, so they stay the same whatever the option says.
        EXPECT_EQ(waits.sourceWait, std::chrono::milliseconds(300)) << name;
        EXPECT_EQ(waits.exitPoll, std::chrono::milliseconds(100)) << name;
    }
}

} // namespace
} // namespace zel::launcher
