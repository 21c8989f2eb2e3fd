/*
 * Checks that ScopeTimer logs a start line when built and the elapsed milliseconds when its scope
 * ends, both on the "Timer" logger. The default logger separately receives the deferred action's
 * line at scope end, whether or not the timer logger is on. Captures on both loggers show which
 * line went where.
 */
#include "zel/fundamentals/clocks/ScopeTimer.h"

#include "zel/logging/LoggerConfiguration.h"
#include "zel/logging/Logging.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/DefaultLoggerCapture.h"

#include <gtest/gtest.h>

#include <regex>

namespace zel::fundamentals {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::LogCapture;

class ScopeTimerTest : public ::testing::Test {
protected:
    // The logger configuration is global, so it is cleared here to keep an enabled "Timer" out of
    // the next test.
    ~ScopeTimerTest() override { logging::setConfiguredLoggers({}); }
};

TEST_F(ScopeTimerTest, logsTheStartAndTheWholeMillisecondsOnTheTimerLogger)
{
    logging::setConfiguredLoggers({{"Timer", 8}});
    LogCapture timer("Timer");
    DefaultLoggerCapture application;
    {
        const ScopeTimer scope("SQLite VACUUM");
        // The start line must already be there while the scope is open, and the ASSERT guards the
        // access to element 0.
        ASSERT_EQ(timer.texts().size(), 1U);
        EXPECT_TRUE(timer.texts()[0].ends_with("SQLite VACUUM started."));
        EXPECT_TRUE(application.texts().empty());
    }
    const auto lines = timer.texts();
    ASSERT_EQ(lines.size(), 2U);
    // The duration varies from run to run, so only its shape as a whole number is matched.
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("SQLite VACUUM took [0-9]+ milliseconds\\.$"))) << lines[1];
    EXPECT_EQ(timer.messages()[1].getPriority(), Poco::Message::PRIO_INFORMATION);
    ASSERT_EQ(application.texts().size(), 1U);
    EXPECT_TRUE(application.texts()[0].ends_with("Executing 'SQLite VACUUM'."));
}

TEST_F(ScopeTimerTest, withTheTimerLoggerOffOnlyTheDeferredActionLineIsWritten)
{
    LogCapture timer("Timer");
    DefaultLoggerCapture application;
    {
        const ScopeTimer scope("detectNivProductId");
    }
    EXPECT_TRUE(timer.texts().empty());
    ASSERT_EQ(application.texts().size(), 1U);
    EXPECT_TRUE(application.texts()[0].ends_with("Executing 'detectNivProductId'."));
}

} // namespace
} // namespace zel::fundamentals
