/*
 * Checks how a log call becomes a line: the text is formatted, given a prefix with the calling
 * thread and the logger's name, and passed to the Poco logger whose name is the default at that
 * moment. The fixture's capture collects what the "zel-launcher" logger writes, while tests
 * outside the fixture look at the bare prefix functions or at the state before any set-up. Errors
 * in formatting or in a channel must end as a report on standard error and must not reach the
 * caller. The default name and the Poco loggers are shared by the whole process, so they outlive a
 * single test's body.
 */
#include "zel/logging/Logging.h"

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/StandardErrorCapture.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace zel::logging {
namespace {

using test_support::LogCapture;
using test_support::StandardErrorCapture;

std::string threadIdText()
{
    std::ostringstream stream;
    // A std::thread::id can be turned into text by streaming it, so the expected prefixes are
    // built from the same thread's streamed id.
    stream << std::this_thread::get_id();
    return stream.str();
}

class DefaultLoggerTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test begins with a new capture
    // rather than with lines left by the one before.
    test_support::DefaultLoggerCapture capture;
};

// A channel that fails the way a full disk or a broken sink would.
template <typename Thrown>
class ThrowingChannel : public Poco::Channel {
public:
    explicit ThrowingChannel(Thrown thrown)
        : m_thrown(std::move(thrown))
    {
    }
    // Throws a copy of the stored value, so the channel can fail again on the next line. The type
    // is a parameter because the logger must also cope with values that are not exceptions, such
    // as an int.
    void log(const Poco::Message&) override { throw m_thrown; }

private:
    Thrown m_thrown;
};

TEST(ThreadPrefix, holdsTheThreadIdAndTheLoggerName)
{
    EXPECT_EQ(makeThreadPrefix("zel-updater"), "[TID " + threadIdText() + "][zel-updater]: ");
}

TEST(ThreadPrefix, namesEachCallingThread)
{
    std::string otherPrefix;
    std::string otherId;
    // The prefix and the id are taken on the same new thread, and join makes both strings complete
    // before they are read here.
    std::thread([&] {
        otherPrefix = makeThreadPrefix("x");
        otherId = threadIdText();
    }).join();
    EXPECT_EQ(otherPrefix, "[TID " + otherId + "][x]: ");
    // The calling thread is still running, so its id cannot have been given to the other one.
    EXPECT_NE(otherPrefix, makeThreadPrefix("x"));
}

TEST(FormatLogMessage, putsThePrefixDirectlyBeforeTheMessage)
{
    const std::string prefix = makeThreadPrefix("Timer");
    // A text without arguments still goes through the formatter, so doubled braces come out as
    // single ones.
    EXPECT_EQ(formatLogMessage("Timer", "plain text {{}} stays"), prefix + "plain text {} stays");
    EXPECT_EQ(formatLogMessage("Timer", "took {} ms for '{}'", 42, "load"), prefix + "took 42 ms for 'load'");
    EXPECT_EQ(formatLogMessage("Timer", "no placeholders"), prefix + "no placeholders");
}

TEST(DefaultLogger, aLineBeforeTheSetUpIsLostWithoutOutput)
{
    // The test has meaning only before a set-up, so it stops here if another name is already in
    // force.
    ASSERT_EQ(defaultLoggerName(), "Default");
    StandardErrorCapture standardError;
    logInformation("lost {}", 1);
    logFatal("lost too");
    EXPECT_EQ(standardError.text(), "");
    // Without a channel a Poco logger has nowhere to write, which is why both lines vanish, even
    // the fatal one.
    EXPECT_TRUE(Poco::Logger::get("Default").getChannel().isNull());
}

TEST_F(DefaultLoggerTest, writesPrefixedLinesOnTheApplicationLogger)
{
    logInformation("Launcher version {} starting", "1.2.3");
    // Stops the test when nothing was captured, because the next line reads the first element.
    ASSERT_EQ(capture.texts().size(), 1U);
    EXPECT_EQ(capture.texts()[0], "[TID " + threadIdText() + "][zel-launcher]: Launcher version 1.2.3 starting");
    EXPECT_EQ(capture.messages()[0].getSource(), "zel-launcher");
}

TEST_F(DefaultLoggerTest, eachFunctionWritesAtItsOwnLevel)
{
    logFatal("fatal");
    logCritical("critical");
    logError("error");
    logWarning("warning");
    logNotice("notice");
    logInformation("information");
    logDebug("debug");
    logTrace("trace");

    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 8U);
    // In the order of the calls above, since the loop pairs each captured message with the entry
    // at the same index.
    const std::vector<std::pair<std::string, Poco::Message::Priority>> expected = {
        {"fatal", Poco::Message::PRIO_FATAL},
        {"critical", Poco::Message::PRIO_CRITICAL},
        {"error", Poco::Message::PRIO_ERROR},
        {"warning", Poco::Message::PRIO_WARNING},
        {"notice", Poco::Message::PRIO_NOTICE},
        {"information", Poco::Message::PRIO_INFORMATION},
        {"debug", Poco::Message::PRIO_DEBUG},
        {"trace", Poco::Message::PRIO_TRACE},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Just the end is compared, because the prefix with its thread id is covered by other
        // tests.
        EXPECT_TRUE(messages[index].getText().ends_with("]: " + expected[index].first));
        EXPECT_EQ(messages[index].getPriority(), expected[index].second) << expected[index].first;
    }
}

TEST_F(DefaultLoggerTest, theLoggerLevelDropsLinesAbove)
{
    // Poco counts from 1 for fatal to 8 for trace and drops numbers above the level. Warning is 4,
    // so information (6) and debug (7) go and the warning stays.
    Poco::Logger::get("zel-launcher").setLevel(Poco::Message::PRIO_WARNING);
    logInformation("dropped");
    logDebug("dropped");
    logWarning("kept");
    ASSERT_EQ(capture.texts().size(), 1U);
    EXPECT_TRUE(capture.texts()[0].ends_with("kept"));
}

TEST_F(DefaultLoggerTest, theLevelInForceTellsWhichLinesWouldBeWritten)
{
    Poco::Logger::get("zel-launcher").setLevel(Poco::Message::PRIO_WARNING);
    EXPECT_TRUE(isDefaultLevelEnabled(Level::Warning));
    // Error is 3 and therefore within a level of 4: more severe lines pass as well, not just those
    // at the level itself.
    EXPECT_TRUE(isDefaultLevelEnabled(Level::Error));
    EXPECT_FALSE(isDefaultLevelEnabled(Level::Information));
    Poco::Logger::get("zel-launcher").setLevel(Poco::Message::PRIO_TRACE);
    EXPECT_TRUE(isDefaultLevelEnabled(Level::Trace));
}

TEST_F(DefaultLoggerTest, theNameInForceAtTheCallDecides)
{
    LogCapture updater("zel-updater");
    setDefaultLoggerName("zel-updater");
    logInformation("from the updater");
    // Setting the name back after the call must not move the line, which belongs to the logger
    // that was the default when it was written.
    setDefaultLoggerName("zel-launcher");
    ASSERT_EQ(updater.texts().size(), 1U);
    EXPECT_TRUE(updater.texts()[0].starts_with(makeThreadPrefix("zel-updater")));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(DefaultLoggerTest, aRunTimeFormatIsWrittenLikeALiteral)
{
    // Put together at run time, so the compiler cannot check it against its arguments. The wrapper
    // fmt::runtime is what lets such a text through.
    const std::string format = std::string("Loaded {} ") + "files.";
    logInformation(fmt::runtime(format), 3);
    ASSERT_EQ(capture.texts().size(), 1U);
    EXPECT_EQ(capture.texts()[0], makeThreadPrefix("zel-launcher") + "Loaded 3 files.");
}

// A literal with too few arguments does not compile; a run-time format is checked when written.
TEST_F(DefaultLoggerTest, tooFewArgumentsReportOnStandardErrorAndLogNothing)
{
    StandardErrorCapture standardError;
    logInformation(fmt::runtime("{} and {}"), 1);
    // The format fails before anything is handed to the logger, so not even the prefix or half a
    // line is written.
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_EQ(standardError.text(), "Logger Exception: argument not found\n");
}

TEST_F(DefaultLoggerTest, aFailingChannelIsReportedAndTheCallerContinues)
{
    struct Case {
        Poco::Channel::Ptr channel;
        std::string report;
    };
    // One case for each kind of throw with its own form of report: a Poco exception gives name,
    // message and code, a standard exception its what() text, and any other value a fixed
    // sentence.
    const std::vector<Case> cases = {
        {new ThrowingChannel<Poco::IOException>(Poco::IOException("disk full", 28)),
            "Logger Exception: I/O error(disk full), code 28\n"},
        {new ThrowingChannel<std::runtime_error>(std::runtime_error("sink gone")), "Logger Exception: sink gone\n"},
        {new ThrowingChannel<int>(7), "Unknown error occurred in the logger.\n"},
    };
    for (const Case& each : cases) {
        // Takes the place of the channel set before it, so each round meets exactly one failing
        // channel.
        Poco::Logger::get("zel-launcher").setChannel(each.channel);
        // Created anew in every round, so a report is compared without those of earlier rounds.
        StandardErrorCapture standardError;
        EXPECT_NO_THROW(logError("failing {}", 1));
        EXPECT_EQ(standardError.text(), each.report);
    }
}

TEST_F(DefaultLoggerTest, pocoExceptionVariantsAppendNameMessageAndCode)
{
    logWarningWithPocoException(Poco::FileNotFoundException("/games/save.json", 2), "Could not read {}", "save");
    // Neither a message nor a code is given, so the brackets stay empty and the code is Poco's
    // default of 0. The form of the line does not change.
    logErrorWithPocoException(Poco::Exception(""), "empty message");
    logFatalWithPocoException(Poco::IOException("broken", -5), "fatal");

    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3U);
    const std::string prefix = makeThreadPrefix("zel-launcher");
    // The caller's text is formatted first, and the exception's name, message and code follow it:
    // "Could not read {}" with "save", then "File not found", the path and 2.
    EXPECT_EQ(
        messages[0].getText(), prefix + "Could not read save Exception: File not found (/games/save.json), code=2");
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_WARNING);
    EXPECT_EQ(messages[1].getText(), prefix + "empty message Exception: Exception (), code=0");
    EXPECT_EQ(messages[1].getPriority(), Poco::Message::PRIO_ERROR);
    EXPECT_EQ(messages[2].getText(), prefix + "fatal Exception: I/O error (broken), code=-5");
    EXPECT_EQ(messages[2].getPriority(), Poco::Message::PRIO_FATAL);
}

} // namespace
} // namespace zel::logging
