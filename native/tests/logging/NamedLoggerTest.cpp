/*
 * Shows when a named logger writes and what reaches its Poco channel. A test puts a list of names
 * and levels in place with setConfiguredLoggers, calls a logger, then reads the captured channel
 * or standard error. A logger whose name is not on the list stops before formatting; one on the
 * list formats its text and passes it to the Poco logger of the same name, whose own level filters
 * again. The list outlives a single test, so the fixture empties it at the end.
 */
#include "zel/logging/NamedLogger.h"

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/StandardErrorCapture.h"

#include <Poco/Logger.h>

#include <gtest/gtest.h>

namespace zel::logging {
namespace {

using test_support::LogCapture;
using test_support::StandardErrorCapture;

// Sets the configured list as the log set-up would, and empties it afterwards.
class NamedLoggerTest : public ::testing::Test {
protected:
    ~NamedLoggerTest() override { setConfiguredLoggers({}); }
};

TEST_F(NamedLoggerTest, anUnconfiguredLoggerFormatsNothingAndCreatesNoPocoLogger)
{
    constexpr NamedLogger quiet{"QuietForTest"};
    // The list has an entry, so the logger is quiet because its name is missing and not because
    // the list is empty.
    setConfiguredLoggers({{"FileSystem", 8}});
    StandardErrorCapture standardError;

    // A format text that cannot be formatted shows that nothing was formatted.
    quiet.error(fmt::runtime("{} {} {}"), 1);
    quiet.information("plain");

    // Logger::has only looks a name up, while Logger::get would create the logger and spoil this
    // check.
    EXPECT_EQ(Poco::Logger::has("QuietForTest"), nullptr);
    EXPECT_EQ(standardError.text(), "");
    EXPECT_FALSE(isNamedLoggerConfigured(quiet));
}

TEST_F(NamedLoggerTest, theCheckComparesNamesExactly)
{
    struct Case {
        std::vector<ConfiguredLogger> configured;
        bool expected;
    };
    // Another letter case, a trailing space, a shorter or a longer name is no match. A match
    // counts at any position, with duplicates, and even with level 0.
    const std::vector<Case> cases = {
        {{}, false},
        {{{"Database", 7}}, true},
        {{{"database", 7}}, false},
        {{{"DATABASE", 7}}, false},
        {{{"Database ", 7}}, false},
        {{{"Data", 7}}, false},
        {{{"DatabaseX", 7}}, false},
        {{{"Timer", 7}, {"Database", 3}, {"Database", 8}}, true},
        {{{"Database", 0}}, true},
    };
    for (const Case& each : cases) {
        setConfiguredLoggers(each.configured);
        // The first name identifies the failed case; front() must not be called on the empty list.
        EXPECT_EQ(isNamedLoggerConfigured(databaseLogger), each.expected)
            << (each.configured.empty() ? "<empty>" : each.configured.front().name);
    }
}

TEST_F(NamedLoggerTest, aConfiguredLoggerWritesWithItsOwnNameInThePrefix)
{
    setConfiguredLoggers({{"Timer", 8}});
    LogCapture capture("Timer");

    timerLogger.trace("Scope '{}' took {} ms", "load", 12);
    timerLogger.debug("debug");
    timerLogger.information("information");
    timerLogger.warning("warning");
    timerLogger.error("error");

    const auto messages = capture.messages();
    // An assertion that ends the test, because the lines below index five messages.
    ASSERT_EQ(messages.size(), 5U);
    EXPECT_EQ(messages[0].getText(), makeThreadPrefix("Timer") + "Scope 'load' took 12 ms");
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_TRACE);
    EXPECT_EQ(messages[1].getPriority(), Poco::Message::PRIO_DEBUG);
    EXPECT_EQ(messages[2].getPriority(), Poco::Message::PRIO_INFORMATION);
    EXPECT_EQ(messages[3].getPriority(), Poco::Message::PRIO_WARNING);
    EXPECT_EQ(messages[4].getPriority(), Poco::Message::PRIO_ERROR);
}

TEST_F(NamedLoggerTest, thePocoLoggerLevelStillFilters)
{
    setConfiguredLoggers({{"HttpTraffic", 4}});
    // Both calls pass the check of the list; the channel's Poco level then drops debug (7) and
    // keeps warning (4).
    LogCapture capture("HttpTraffic", Poco::Message::PRIO_WARNING);
    httpTrafficLogger.debug("dropped");
    httpTrafficLogger.warning("kept");
    ASSERT_EQ(capture.texts().size(), 1U);
    EXPECT_TRUE(capture.texts()[0].ends_with("kept"));
}

TEST_F(NamedLoggerTest, aFormatFailureOfAConfiguredLoggerGoesToStandardError)
{
    setConfiguredLoggers({{"Security", 8}});
    LogCapture capture("Security");
    StandardErrorCapture standardError;
    // fmt::runtime moves the check of the format text from compile time to the call. Two
    // placeholders with one argument then fail, and the caller sees no exception.
    securityLogger.information(fmt::runtime("{} {}"), "one");
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_EQ(standardError.text(), "Logger Exception: argument not found\n");
}

} // namespace
} // namespace zel::logging
