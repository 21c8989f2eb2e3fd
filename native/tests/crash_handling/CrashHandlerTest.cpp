/*
 * Exercises the process-wide crash handler by calling its trigger directly or raising signals,
 * mostly without letting the process die. Most cases run in a fresh process, install a callback
 * that records what it is handed, trigger crashes in a chosen order, uninstall, and then compare
 * the records and the captured log lines. The callbacks capture local variables by reference, so
 * uninstall has to come before those go out of scope. The remaining checks cover the text forms of
 * the crash type and a report that finds no sender.
 */
#include "zel/crash_handling/CrashHandler.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "zel/crash_handling/CrashReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/time.h>

namespace zel::crash_handling {
namespace {

using CrashType = CrashHandler::CrashType;

// What the callback was handed.
struct Crash {
    CrashType type;
    std::string message;
    // Empty where the trigger was given no trace, as with the `{}` the signal cases pass.
    fundamentals::Optional<std::string> stackTrace;
};

CrashHandler::Callback recordingCallback(std::vector<Crash>& crashes)
{
    // The vector is held by reference and must outlive the installation. Message and trace arrive
    // as references, so they are copied to stay readable after the callback has returned.
    return [&crashes](CrashType type, const std::string& message, const fundamentals::Optional<std::string>& trace) {
        crashes.push_back({type, message, trace});
    };
}

TEST(CrashTypeTest, textFormsFollowTheEnumerationConventionAndAnUnknownNumberHasItsOwnText)
{
    EXPECT_EQ(fmt::format("{}", CrashType::Exception), "Exception");
    EXPECT_EQ(fmt::format("{:n}", CrashType::Signal), "Signal");
    EXPECT_EQ(fmt::format("{:d}", CrashType::Unknown), "Unknown");
    // The raw form gives the bare number, 2 for Signal, while the full form below joins number and
    // name.
    EXPECT_EQ(fmt::format("{:r}", CrashType::Signal), "2");
    EXPECT_EQ(fmt::format("{:f}", CrashType::Exception), "1 (Exception)");
    EXPECT_EQ(fmt::format("{}", static_cast<CrashType>(7)),
        "Unrecognised conversion of 'CrashHandler::CrashType' (7) to its weak type.");
}

// The handler is one per process and remembers a handled exception for ever, so each case runs
// in a process of its own.
TEST(CrashHandlerTest, installSetsHandlersThatStayAndUninstallResetsThemWithItsLogLines)
{
    test_support::runInFreshProcess([] {
        const test_support::DefaultLoggerCapture capture;
        std::vector<Crash> crashes;
        // False means success, as with std::error_code, whose zero value converts to false.
        EXPECT_FALSE(CrashHandler::instance().install(recordingCallback(crashes)));
        for (const int signalNumber : CrashHandler::handledSignals) {
            struct sigaction action { };
            // With a null new action sigaction changes nothing and just reads the present one.
            ASSERT_EQ(sigaction(signalNumber, nullptr, &action), 0);
            EXPECT_EQ(action.sa_sigaction, &CrashHandler::onSignal);
            // A crash of another thread while one is handled must find the handler, not the default;
            // an overflow of the thread's stack must find room for the handler elsewhere.
            EXPECT_EQ(action.sa_flags & (SA_RESETHAND | SA_NODEFER | SA_ONSTACK | SA_SIGINFO),
                SA_NODEFER | SA_ONSTACK | SA_SIGINFO);
        }
        EXPECT_EQ(std::get_terminate(), &CrashHandler::onTerminate);
        // An empty error code gives the success line. The exact list compared below has that line
        // once, so install itself logs nothing here.
        logInstallResult({});
        logInstallResult(std::make_error_code(std::errc::invalid_argument));

        CrashHandler::instance().uninstall();
        for (const int signalNumber : CrashHandler::handledSignals) {
            struct sigaction action { };
            ASSERT_EQ(sigaction(signalNumber, nullptr, &action), 0);
            EXPECT_EQ(action.sa_handler, SIG_DFL);
        }
        // Which terminate handler is back is left open; it just must not be the crash handler's.
        EXPECT_NE(std::get_terminate(), &CrashHandler::onTerminate);
        // With the callback gone, the trigger logs its last line and leaves the vector empty.
        CrashHandler::instance().triggerCrashHandling(CrashType::Signal, "Signal: 11", {});
        EXPECT_TRUE(crashes.empty());
        EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"Successfully installed crash handler.",
                "Failure installing crash handler, Invalid argument (22).", "Uninstalling crash handler.",
                "Finished uninstalling the crash handler.",
                "Triggering crash handling invoked, but no handler present!"}));
    });
}

TEST(CrashHandlerTest, theAbortAfterAHandledExceptionIsSwallowedButOtherSignalsAreNot)
{
    test_support::runInFreshProcess([] {
        const test_support::DefaultLoggerCapture capture;
        std::vector<Crash> crashes;
        CrashHandler& handler = CrashHandler::instance();
        // Before any exception crash, an abort is a crash of its own.
        ASSERT_FALSE(handler.install(recordingCallback(crashes)));
        // A crash of unknown type does not count as a handled exception: the signal 6 after it is
        // still recorded, as crashes[1].
        handler.triggerCrashHandling(CrashType::Unknown, "No current exception to handle.", {});
        handler.triggerCrashHandling(CrashType::Signal, "Signal: 6", {});
        handler.triggerCrashHandling(CrashType::Exception, "boom", std::string("trace"));
        // Dropped, because an exception crash came before it. Five triggers thus leave four
        // records, and signal 11 lands at index 3.
        handler.triggerCrashHandling(CrashType::Signal, "Signal: 6", {});
        handler.triggerCrashHandling(CrashType::Signal, "Signal: 11", {});
        handler.uninstall();

        ASSERT_EQ(crashes.size(), 4U);
        EXPECT_EQ(crashes[0].type, CrashType::Unknown);
        EXPECT_EQ(crashes[1].message, "Signal: 6");
        EXPECT_EQ(crashes[2].type, CrashType::Exception);
        ASSERT_TRUE(crashes[2].stackTrace.hasValue());
        EXPECT_EQ(crashes[2].stackTrace.value(), "trace");
        EXPECT_EQ(crashes[3].message, "Signal: 11");
        EXPECT_TRUE(
            capture.contains("Ignoring the crash signal since it's the exception crash that was already handled."));
    });
}

TEST(CrashHandlerTest, exceptionsOfTheCallbackAreLoggedAndACrashInsideItIsNotHandledAgain)
{
    test_support::runInFreshProcess([] {
        const test_support::DefaultLoggerCapture capture;
        CrashHandler& handler = CrashHandler::instance();
        int calls = 0;
        ASSERT_FALSE(handler.install([&](CrashType, const std::string& message, const auto&) {
            // Counted before the throws, so a call that ends in an exception counts too.
            ++calls;
            if (message == "standard") {
                throw std::runtime_error("callback failed");
            }
            if (message == "other") {
                // An int has no what(), so the log can give no reason and has a fixed line
                // instead.
                throw 42;
            }
            // A second crash on this thread while the callback runs must neither wait for the
            // lock this thread holds nor run the callback again.
            handler.triggerCrashHandling(CrashType::Signal, "Signal: 4", {});
        }));
        handler.triggerCrashHandling(CrashType::Signal, "standard", {});
        handler.triggerCrashHandling(CrashType::Signal, "other", {});
        // Reaching the callback here shows that the two exceptions before it left the handler
        // usable, with no lock still held.
        handler.triggerCrashHandling(CrashType::Signal, "Signal: 11", {});
        handler.uninstall();
        // One call each for "standard", "other" and "Signal: 11"; handling the nested "Signal: 4"
        // would raise the count.
        EXPECT_EQ(calls, 3);
        EXPECT_TRUE(capture.contains("An exception occurred during crash handling: callback failed"));
        EXPECT_TRUE(capture.contains("An unknown exception occurred during crash handling."));
    });
}

// Seconds left until the deadline signal; 0 when none is due.
long secondsToTheDeadline()
{
    itimerval timer{};
    EXPECT_EQ(::getitimer(ITIMER_REAL, &timer), 0);
    // Rounds up, so that a timer with less than a second left is not taken for none: 0 s and
    // 500000 µs give 1, and 119 s with a remainder gives 120, still within the bound checked
    // below.
    return timer.it_value.tv_sec + (timer.it_value.tv_usec > 0 ? 1 : 0);
}

TEST(CrashHandlerTest, theDeadlineRunsFromTheFirstSignalToTheEndOfItsHandlingAndASignalInsideItKeepsIt)
{
    test_support::runInFreshProcess([] {
        CrashHandler& handler = CrashHandler::instance();
        std::vector<long> seen;
        ASSERT_FALSE(handler.install(
            [&](CrashType, const std::string& message, const auto&) {
                seen.push_back(secondsToTheDeadline());
                if (message == "Signal: 11") {
                    // Handled by the running callback's thread: logged, not handled again.
                    std::raise(SIGILL);
                    // If the nested signal's handler cleared the timer on its way out, this
                    // reading would be 0.
                    seen.push_back(secondsToTheDeadline());
                }
            },
            std::chrono::seconds(120)));
        // Installing with a bound arms nothing; the timer starts with a crash signal.
        EXPECT_EQ(secondsToTheDeadline(), 0);
        // A raised signal returns to its raiser once handled.
        std::raise(SIGSEGV);
        // Zero again, or the deadline would later end a process whose handling was long finished.
        EXPECT_EQ(secondsToTheDeadline(), 0);
        handler.uninstall();
        struct sigaction action { };
        ASSERT_EQ(sigaction(CrashHandler::deadlineSignal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL);

        // Both readings come from the SIGSEGV callback, before and after the nested raise. A third
        // would mean that SIGILL had reached the callback as well.
        ASSERT_EQ(seen.size(), 2U);
        for (const long seconds : seen) {
            EXPECT_GT(seconds, 0);
            EXPECT_LE(seconds, 120);
        }
    });
}

TEST(SendCrashReportTest, withoutASenderOrAWayToInstallOneTheFailureIsLogged)
{
    test_support::runInFreshProcess([] {
        const test_support::DefaultLoggerCapture capture;
        // The number 7 names no crash type, so the failure line must carry the fallback text in
        // the type's place, beside the game and the reason.
        sendCrashReport(static_cast<CrashType>(7), "reason", {}, "game", {});
        EXPECT_TRUE(capture.contains("Failed to send crash report type 'Unrecognised conversion of "
                                     "'CrashHandler::CrashType' (7) to its weak type.' for 'game' due to 'reason'. "));
    });
}

} // namespace
} // namespace zel::crash_handling
