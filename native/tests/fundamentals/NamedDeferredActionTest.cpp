/*
 * Checks a scope guard that runs a callable from its destructor, writes a debug line with its name
 * first, and lets no exception out. The tests open a log capture before they build the guard,
 * because the lines appear only when the guard's scope closes and the capture must still be there.
 * Comparing whole line lists through linesOf also shows that nothing extra was logged.
 */
#include "zel/fundamentals/NamedDeferredAction.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/DefaultLoggerCapture.h"

#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zel::fundamentals {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::LogCapture;

// The captured lines without the thread prefix, with their priorities.
std::vector<std::pair<int, std::string>> linesOf(const LogCapture& capture)
{
    std::vector<std::pair<int, std::string>> lines;
    for (const Poco::Message& message : capture.messages()) {
        const std::string& text = message.getText();
        // The search stops at the first "]: " and the 3 skips that marker itself. A line without
        // the marker is kept whole, so it still appears in a failed comparison.
        const auto prefixEnd = text.find("]: ");
        lines.emplace_back(message.getPriority(), prefixEnd == std::string::npos ? text : text.substr(prefixEnd + 3));
    }
    return lines;
}

TEST(NamedDeferredAction, runsItsActionAtScopeEndAfterTheDebugLine)
{
    DefaultLoggerCapture capture;
    std::vector<std::string> events;
    {
        const NamedDeferredAction action("Release lock", [&] { events.push_back("ran"); });
        events.push_back("scope");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"scope", "ran"}));
    EXPECT_EQ(linesOf(capture),
        (std::vector<std::pair<int, std::string>>{{Poco::Message::PRIO_DEBUG, "Executing 'Release lock'."}}));
}

TEST(NamedDeferredAction, aThrowingActionIsLoggedAndTheScopeEndsNormally)
{
    struct Case {
        std::function<void()> action;
        std::string errorLine;
    };
    // The two cases take different handlers: a std::exception adds its what() text to the error
    // line, while a thrown int carries no text and gets the fixed unknown-error line.
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("disk full"); }, "Error while destroying 'Flush'. disk full"},
        {[] { throw 42; }, "Unknown error while destroying 'Flush'!"},
    };
    for (const Case& each : cases) {
        // A new capture for each case keeps the first case's lines out of the second comparison.
        DefaultLoggerCapture capture;
        bool after = false;
        EXPECT_NO_THROW({
            {
                const NamedDeferredAction action("Flush", each.action);
            }
            after = true;
        });
        EXPECT_TRUE(after);
        EXPECT_EQ(linesOf(capture),
            (std::vector<std::pair<int, std::string>>{
                {Poco::Message::PRIO_DEBUG, "Executing 'Flush'."}, {Poco::Message::PRIO_ERROR, each.errorLine}}));
    }
}

TEST(NamedDeferredAction, aThrowingActionDuringUnwindingDoesNotEndTheProgram)
{
    DefaultLoggerCapture capture;
    try {
        // This guard is destroyed while the first exception unwinds the stack. A second exception
        // leaving its destructor would call std::terminate, so arriving in the handler with "first
        // failure" shows that the second one was held back.
        const NamedDeferredAction action("Cleanup", [] { throw std::logic_error("second failure"); });
        throw std::runtime_error("first failure");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first failure");
    }
    EXPECT_TRUE(capture.contains("Error while destroying 'Cleanup'. second failure"));
}

TEST(NamedDeferredAction, anEmptyOrMovedAwayActionRunsNothingAndLogsNothing)
{
    DefaultLoggerCapture capture;
    int runs = 0;
    {
        const NamedDeferredAction empty("Nothing", nullptr);
        EXPECT_FALSE(empty.isArmed());
        NamedDeferredAction source("Count", [&] { ++runs; });
        {
            // The move takes over both the callable and the name, so the count rises when the
            // inner scope closes. The disarmed source must then add no second run and no second
            // line at the end of the outer scope.
            const NamedDeferredAction taken(std::move(source));
            EXPECT_FALSE(source.isArmed());
            EXPECT_EQ(taken.name(), "Count");
        }
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(linesOf(capture),
        (std::vector<std::pair<int, std::string>>{{Poco::Message::PRIO_DEBUG, "Executing 'Count'."}}));
}

} // namespace
} // namespace zel::fundamentals
