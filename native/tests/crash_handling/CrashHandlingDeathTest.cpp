#include "zel/crash_handling/CrashHandler.h"

#include "tests/support/allocator_crash/AllocatorCrash.h"
#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ExecArguments.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/PseudoTerminal.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/TextOccurrences.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/real_fault/RealFault.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zel::crash_handling {
namespace {

using namespace std::chrono_literals;
using test_support::ScriptedReply;

const std::string eventsPath = "/clients/60819043817756601/events";

// How a run of the crashing child ended.
struct ChildEnd {
    int status = 0;
    std::string standardError;

    [[nodiscard]] bool diedOf(int signalNumber) const
    {
        return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
    }
    [[nodiscard]] bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    [[nodiscard]] bool logged(const std::string& fragment) const
    {
        return standardError.find(fragment) != std::string::npos;
    }
};

// The "data" object of a posted report.
Poco::JSON::Object::Ptr reportData(const test_support::RecordedRequest& request)
{
    return Poco::JSON::Parser().parse(request.body).extract<Poco::JSON::Object::Ptr>()->getObject("data");
}

// A loopback port with nobody listening on it.
std::uint16_t closedPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

class CrashHandlingDeathTest : public ::testing::Test {
protected:
    // Where the child's standard error goes: a file read once it has ended, or a pipe or the
    // fixture's terminal that nobody reads (its text is then left empty).
    enum class StandardError { File, UnreadPipe, UnreadTerminal };

    ChildEnd runChild(const std::string& scenario, const std::string& base, bool fakeClock = false)
    {
        return runChild(
            scenario, base, fakeClock ? std::vector<std::string>{"--fake-clock"} : std::vector<std::string>{});
    }

    // Runs the child to its end; a child that outlives a generous bound is killed and fails the test.
    ChildEnd runChild(const std::string& scenario, const std::string& base, const std::vector<std::string>& options,
        const test_support::EnvironmentChanges& environment = {}, StandardError standardError = StandardError::File)
    {
        const std::string errorFile = m_folder.filePath(scenario + ".stderr");
        int unread[2] = {-1, -1};
        if (standardError == StandardError::UnreadPipe && ::pipe2(unread, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe for the child's standard error: " << errno;
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (standardError == StandardError::UnreadPipe) {
            posix_spawn_file_actions_adddup2(&actions, unread[1], STDERR_FILENO);
        } else if (standardError == StandardError::UnreadTerminal) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_terminal->path().c_str(), O_RDWR | O_NOCTTY, 0);
        } else {
            posix_spawn_file_actions_addopen(
                &actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        std::vector<std::string> arguments{ZEL_CRASH_CHILD, scenario, base};
        arguments.insert(arguments.end(), options.begin(), options.end());
        if (m_firstProcessOfANamespace) {
            // unshare(1) ends as the child ends: with its exit status, or killed by its signal.
            arguments.insert(
                arguments.begin(), {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--"});
        }
        std::vector<std::string> variables = test_support::environmentWith(environment);
        const std::vector<char*> argv = test_support::pointersTo(arguments);
        const std::vector<char*> envp = test_support::pointersTo(variables);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (unread[1] >= 0) {
            ::close(unread[1]);
        }
        ChildEnd end;
        if (spawned != 0) {
            ADD_FAILURE() << "the child did not start: " << spawned;
            return end;
        }
        // One that hangs has its stacks written, is killed and fails the test.
        end.status = test_support::waitForChild(pid, "the child of " + scenario).value_or(SIGKILL);
        // Open until the child has ended: its writes block rather than fail.
        if (unread[0] >= 0) {
            ::close(unread[0]);
        }
        if (standardError != StandardError::File) {
            return end;
        }
        std::ifstream stream(errorFile);
        std::ostringstream text;
        text << stream.rdbuf();
        end.standardError = text.str();
        return end;
    }

    ChildEnd runChild(const std::string& scenario) { return runChild(scenario, m_server.httpUrl("")); }

    [[nodiscard]] std::vector<test_support::RecordedRequest> reports() const { return m_server.requestsTo(eventsPath); }

    void SetUp() override { m_server.script("POST", eventsPath, {ScriptedReply::ofStatus(204)}); }

    // A pseudo-terminal for the child, where the test opened one.
    std::unique_ptr<test_support::PseudoTerminal> m_terminal;
    // The child as the first process (id 1) of a process-id namespace of its own, as a container
    // starts a program; only root may make one here.
    bool m_firstProcessOfANamespace = false;
    test_support::TestHttpServer m_server;
    test_support::TemporaryFolder m_folder;
};

TEST_F(CrashHandlingDeathTest, anUnhandledStandardExceptionIsReportedOnceAndTheFollowingAbortIsSwallowed)
{
    const ChildEnd end = runChild("standard-exception");
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("Successfully installed crash handler."));
    EXPECT_TRUE(end.logged("An unexpected standard exception caused the crash. Unhandled failure."));
    EXPECT_TRUE(end.logged("Crash signal invoked, 6."));
    EXPECT_TRUE(end.logged("Ignoring the crash signal since it's the exception crash that was already handled."));
    EXPECT_TRUE(end.logged("Successfully sent problem report 'exception (type post_mortem)'."));
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    const auto data = reportData(requests[0]);
    EXPECT_EQ(data->getValue<std::string>("problem_sub_type"), "exception");
    EXPECT_EQ(data->getValue<std::string>("failure_reason"), "Unhandled failure.");
    EXPECT_EQ(data->getValue<std::string>("game_id"), "testGame");
    EXPECT_FALSE(data->has("stack_trace"));
}

TEST_F(CrashHandlingDeathTest, aCrashWhileAStaticIsBuiltDuringSetUpEndsTheProcessWithItsReasonAndNoReport)
{
    const ChildEnd end = runChild("crash-while-naming-a-folder");
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("The program stopped while it was starting, before a crash report could be sent. "
                           "Exception: The local application data folder is unknown"))
        << end.standardError;
    // The abort after it adds nothing.
    EXPECT_FALSE(end.logged("Signal: 6")) << end.standardError;
    EXPECT_TRUE(reports().empty());
}

TEST_F(CrashHandlingDeathTest, aTerminateWithoutAnExceptionIsReportedAndSoIsTheAbortAfterIt)
{
    const ChildEnd end = runChild("terminate");
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("An unspecified current exception caused the crash."));
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 2U) << end.standardError;
    EXPECT_EQ(reportData(requests[0])->getValue<std::string>("problem_sub_type"), "unknown");
    EXPECT_EQ(reportData(requests[0])->getValue<std::string>("failure_reason"), "No current exception to handle.");
    EXPECT_EQ(reportData(requests[1])->getValue<std::string>("problem_sub_type"), "signal");
    EXPECT_EQ(reportData(requests[1])->getValue<std::string>("failure_reason"), "Signal: 6");
}

TEST_F(CrashHandlingDeathTest, aTracedErrorSendsItsPlainMessageAndItsStackTrace)
{
    const ChildEnd end = runChild("traced-error");
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("An exception caused the crash. Error Message: Traced failure."));
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    const auto data = reportData(requests[0]);
    EXPECT_EQ(data->getValue<std::string>("failure_reason"), "Traced failure.");
    ASSERT_TRUE(data->has("stack_trace"));
    EXPECT_FALSE(data->getValue<std::string>("stack_trace").empty());
}

TEST_F(CrashHandlingDeathTest, aRealSegmentationFaultIsReportedOnceAndThenEndsTheProcess)
{
    const ChildEnd end = runChild("segmentation-fault");
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.standardError;
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    EXPECT_EQ(reportData(requests[0])->getValue<std::string>("problem_sub_type"), "signal");
    EXPECT_EQ(reportData(requests[0])->getValue<std::string>("failure_reason"), "Signal: 11");
}

TEST_F(CrashHandlingDeathTest, aFaultOnAWorkerThreadIsPostedByTheSendersThreadBeforeTheProcessEnds)
{
    const ChildEnd end = runChild("worker-segmentation-fault");
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.standardError;
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    EXPECT_EQ(reportData(requests[0])->getValue<std::string>("failure_reason"), "Signal: 11");
}

TEST_F(CrashHandlingDeathTest, theSignalTestCrashReportsItsSignalAndExitsWithZero)
{
    const ChildEnd end = runChild("crash-signal");
    EXPECT_TRUE(end.exitedWith(0)) << end.standardError;
    EXPECT_TRUE(end.logged("Triggering a signal crash..."));
    EXPECT_TRUE(end.logged(", result 0.")) << end.standardError;
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    const std::string reason = reportData(requests[0])->getValue<std::string>("failure_reason");
    EXPECT_TRUE(reason == "Signal: 11" || reason == "Signal: 4" || reason == "Signal: 6") << reason;
    EXPECT_TRUE(end.logged("Raised signal " + reason.substr(8) + ", result 0."));
}

TEST_F(CrashHandlingDeathTest, theExceptionTestCrashIsReportedAsAnException)
{
    const ChildEnd end = runChild("crash-exception");
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("Triggering an exception crash..."));
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    const std::string reason = reportData(requests[0])->getValue<std::string>("failure_reason");
    EXPECT_TRUE(reason == "Created a crash via an std::exception." || reason == "Non-standard type.") << reason;
}

TEST_F(CrashHandlingDeathTest, aSilentServerEndsTheWaitWithTheFailureLine)
{
    m_server.script("POST", eventsPath, {ScriptedReply::ofStatus(204).withDelayBeforeHeaders(60s)});
    const ChildEnd end = runChild("standard-exception", m_server.httpUrl(""), true);
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("Failed to send crash report type 'Exception' for 'testGame' due to 'Unhandled failure.'. "))
        << end.standardError;
    EXPECT_TRUE(end.logged("The waiting timeout was triggered."));
    // The child gave up before any answer: the server may still be reading its request.
    EXPECT_TRUE(m_server.waitForRequests(1));
    EXPECT_EQ(reports().size(), 1U);
}

TEST_F(CrashHandlingDeathTest, withoutANetworkPeerTheFailedPostEndsTheWait)
{
    const ChildEnd end = runChild("standard-exception", "http://127.0.0.1:" + std::to_string(closedPort()));
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("Failed to send problem report 'exception (type post_mortem)'.")) << end.standardError;
    EXPECT_FALSE(end.logged("Failed to send crash report type"));
}

TEST_F(CrashHandlingDeathTest, aCrashBeforeAnySenderInstallsOneThroughTheProgramsSetUp)
{
    const ChildEnd end = runChild("late-sender");
    EXPECT_TRUE(end.diedOf(SIGABRT)) << end.standardError;
    EXPECT_TRUE(end.logged("Installing a sender, enabled true, CA bundle none."));
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    EXPECT_EQ(reportData(requests[0])->getValue<std::string>("failure_reason"), "Failure before any sender.");
}

TEST_F(CrashHandlingDeathTest, aCrashInsideTheCallbackIsLoggedButNotHandledAgain)
{
    const ChildEnd end = runChild("crash-inside-callback");
    EXPECT_TRUE(end.exitedWith(0)) << end.standardError;
    EXPECT_TRUE(end.logged("Crash signal invoked, 4."));
    EXPECT_TRUE(end.logged("Returned from the raise."));
    const auto requests = reports();
    ASSERT_EQ(requests.size(), 1U) << end.standardError;
    EXPECT_EQ(reportData(requests[0])->getValue<std::string>("failure_reason"), "Signal: 11");
}

TEST_F(CrashHandlingDeathTest, aCrashWhileTheThreadHoldsTheSendersLockGivesTheReportUp)
{
    const ChildEnd end = runChild("crash-under-sender-lock");
    EXPECT_TRUE(end.exitedWith(0)) << end.standardError;
    EXPECT_TRUE(end.logged("Failed to send crash report type 'Signal' for 'testGame' due to 'Signal: 11'. "
                           "Error Message: The problem report sender's lock could not be taken."))
        << end.standardError;
    EXPECT_TRUE(end.logged("Scheduling returned."));
}

// Whatever lock the crash left held, the handling ends within its bound and the process with the
// crash's signal; the fatal line, which needs neither the allocator nor a lock, is written first.
TEST_F(CrashHandlingDeathTest, aCrashWhileALockOfTheHandlingIsHeldEndsTheProcessWithItsSignalAndFatalLine)
{
    struct Case {
        std::string name;
        std::string scenario;
        test_support::EnvironmentChanges environment;
        int signalNumber;
        // Where the handling can only wait for the lock.
        bool overdue;
    };
    const std::vector<Case> cases{
        // The raise of the signal test crash frees a block twice: glibc aborts with its arena's lock held.
        {"glibc aborting inside free", "crash-signal", test_support::allocatorCrashAtRaise(), SIGABRT, true},
        {"another thread holding standard error", "segmentation-fault-while-standard-error-is-held", {}, SIGSEGV,
            false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const ChildEnd end = runChild(each.scenario, m_server.httpUrl(""), {"--handling-bound=5"}, each.environment);
        EXPECT_TRUE(end.diedOf(each.signalNumber)) << end.status << "\n" << end.standardError;
        EXPECT_TRUE(end.logged("[TID ")) << end.standardError;
        EXPECT_TRUE(end.logged("][zel-launcher]: Crash signal invoked, " + std::to_string(each.signalNumber) + "."))
            << end.standardError;
        if (each.overdue) {
            EXPECT_TRUE(end.logged("double free or corruption")) << end.standardError;
            EXPECT_TRUE(end.logged("]: The crash handling did not end within 5 s; the process ends."))
                << end.standardError;
            EXPECT_TRUE(reports().empty());
        }
    }
}

// Standard error is a pipe that nobody reads, full when the crash comes, so that each write to it
// blocks: the log file still gets the fatal line and, once the bound has passed, the deadline's
// line, and the deadline ends the process with the crash's signal.
TEST_F(CrashHandlingDeathTest, aCrashWhoseStandardErrorBlocksStillWritesItsFatalLinesToTheLogFile)
{
    const std::string logFile = m_folder.filePath("crash.log");
    // As the log set-up makes the file with its first line.
    std::ofstream{logFile};
    const ChildEnd end = runChild("segmentation-fault-with-standard-error-full", m_server.httpUrl(""),
        {"--handling-bound=5", "--log-file=" + logFile}, {}, StandardError::UnreadPipe);
    const std::string logged = test_support::fileContent(logFile);
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << logged;
    const auto fatal = logged.find("][zel-launcher]: Crash signal invoked, " + std::to_string(SIGSEGV) + ".");
    const auto overdue = logged.find("][zel-launcher]: The crash handling did not end within 5 s; the process ends.");
    ASSERT_NE(fatal, std::string::npos) << logged;
    ASSERT_NE(overdue, std::string::npos) << logged;
    EXPECT_LT(fatal, overdue) << logged;
}

// The log file is named, but the logger has not made it yet with its first line: the crash's line
// makes it.
TEST_F(CrashHandlingDeathTest, aCrashBeforeTheLogsFirstLineMakesTheNamedLogFileWithItsLine)
{
    const std::string logFile = m_folder.filePath("named-only.log");
    const ChildEnd end = runChild("segmentation-fault", m_server.httpUrl(""), {"--log-file=" + logFile});
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << end.standardError;
    const std::string logged = test_support::fileContent(logFile);
    EXPECT_NE(
        logged.find("][zel-launcher]: Crash signal invoked, " + std::to_string(SIGSEGV) + ".\n"), std::string::npos)
        << logged << end.standardError;
}

// Standard error is a pipe or a terminal that nobody reads, full when the crash comes, and the log
// goes through the programs' own channels: the log file has each of the crash's lines before
// standard error could hold them up, and standard error, which takes none of them now, holds the
// handling up no longer, even where another thread's line is blocked in its write there for good,
// or where the line is longer than what a terminal that says it takes more takes without
// blocking; so the handling runs to its end by itself, long before its deadline.
TEST_F(CrashHandlingDeathTest, aCrashWhoseStandardErrorIsFullIsHandledToItsEndWithItsLinesInTheLogFile)
{
    struct Case {
        std::string name;
        std::string scenario;
        bool blockedLine;
        StandardError standardError;
        int signalNumber;
        std::string fatalLine;
        // Written once the crash's report is sent, at the end of the handling.
        std::string lastLine;
        // Said by Qt during the handling, which its own message handler would write to standard error.
        std::string qtMessage = {};
    };
    const std::string exceptionLastLine
        = "Ignoring the crash signal since it's the exception crash that was already handled.";
    const std::string faultLastLine = "Successfully sent problem report 'signal (type post_mortem)'.";
    const std::vector<Case> cases{
        {"unhandled standard exception", "standard-exception", false, StandardError::UnreadPipe, SIGABRT,
            "An unexpected standard exception caused the crash. Unhandled failure.", exceptionLastLine},
        {"segmentation fault", "segmentation-fault", false, StandardError::UnreadPipe, SIGSEGV,
            "]: Crash signal invoked, 11.", faultLastLine},
        {"unhandled standard exception beside a blocked line", "standard-exception", true, StandardError::UnreadPipe,
            SIGABRT, "An unexpected standard exception caused the crash. Unhandled failure.", exceptionLastLine},
        {"segmentation fault beside a blocked line", "segmentation-fault", true, StandardError::UnreadPipe, SIGSEGV,
            "]: Crash signal invoked, 11.", faultLastLine},
        {"a message of Qt's during the handling", "standard-exception-with-a-qt-message", false,
            StandardError::UnreadPipe, SIGABRT, "An unexpected standard exception caused the crash. Unhandled failure.",
            exceptionLastLine, "A message of Qt's while the crash is handled."},
        // A terminal that polls writable may block a write of a few kilobytes.
        {"a line of more than 4 KB to a terminal", "long-standard-exception", false, StandardError::UnreadTerminal,
            SIGABRT, "An unexpected standard exception caused the crash. A failure with a long text: xxxx",
            exceptionLastLine},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        m_terminal
            = each.standardError == StandardError::UnreadTerminal ? test_support::PseudoTerminal::open() : nullptr;
        if (each.standardError == StandardError::UnreadTerminal && !m_terminal) {
            std::cout << "Skipped \"" << each.name << "\": this machine gives no pseudo-terminal.\n";
            continue;
        }
        const std::string logFile = m_folder.filePath(each.scenario + (each.blockedLine ? "-blocked" : "") + ".log");
        std::vector<std::string> options{"--handling-bound=20", "--log-setup=" + logFile, "--fill-standard-error"};
        if (each.blockedLine) {
            options.emplace_back("--blocked-line");
        }
        const std::size_t reportsBefore = reports().size();
        const ChildEnd end = runChild(each.scenario, m_server.httpUrl(""), options, {}, each.standardError);
        const std::string logged = test_support::fileContent(logFile);
        EXPECT_TRUE(end.diedOf(each.signalNumber)) << end.status << "\n" << logged;
        const auto fatal = logged.find(each.fatalLine);
        const auto last = logged.find(each.lastLine);
        ASSERT_NE(fatal, std::string::npos) << logged;
        ASSERT_NE(last, std::string::npos) << logged;
        EXPECT_LT(fatal, last) << logged;
        EXPECT_EQ(logged.find("A line that standard error never takes.") != std::string::npos, each.blockedLine)
            << logged;
        if (!each.qtMessage.empty()) {
            EXPECT_NE(logged.find(each.qtMessage), std::string::npos) << logged;
        }
        EXPECT_EQ(logged.find("The crash handling did not end within"), std::string::npos) << logged;
        EXPECT_EQ(reports().size(), reportsBefore + 1) << logged;
    }
}

// Another thread faults right after the log file was named, while the handler is still being set
// up, and standard error is a pipe that nobody reads, full: the crash's line is in the log file, and
// the process ends with the crash's signal at once, neither at the deadline nor with the status
// of the work that the main thread would have ended it with.
TEST_F(CrashHandlingDeathTest, aFaultWhileSettingUpAfterTheLogIsNamedEndsWithItsSignalAndItsLineInTheLogFile)
{
    const std::string logFile = m_folder.filePath("setting-up.log");
    const ChildEnd end = runChild("worker-segmentation-fault-while-setting-up", m_server.httpUrl(""),
        {"--handling-bound=20", "--log-setup=" + logFile, "--fill-standard-error"}, {}, StandardError::UnreadPipe);
    const std::string logged = test_support::fileContent(logFile);
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << logged;
    const auto started = logged.find("Log started.");
    const auto crash = logged.find("[Fatal][ (0)] [TID ");
    ASSERT_NE(started, std::string::npos) << logged;
    ASSERT_NE(crash, std::string::npos) << logged;
    EXPECT_LT(started, crash) << logged;
    EXPECT_NE(logged.find("][zel-launcher]: The program stopped while it was starting, before a crash report could "
                          "be sent. Signal: 11\n",
                  crash),
        std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("The work after the crash ended."), std::string::npos) << logged;
    EXPECT_EQ(logged.find("The crash handling did not end within"), std::string::npos) << logged;
    EXPECT_TRUE(reports().empty());
}

// Crashes while the program sets itself up, each with the one line it ends with: while the handler is
// being installed (after the terminate handler, before or without SIGABRT's; after the first signal
// handler, before the terminate handler), on another thread while the main thread ends the set-up,
// and a fault after a set-up crash's line.
struct SetUpCrash {
    std::string scenario;
    std::string line;
    int signalNumber = SIGABRT;
};

std::vector<SetUpCrash> setUpCrashes()
{
    const std::string stopped = "The program stopped while it was starting, before a crash report could be sent. ";
    return {
        {"exception-while-installing", stopped + "Exception: Failure while installing."},
        {"abort-while-installing", stopped + "Signal: 6"},
        {"exception-after-a-refused-install", stopped + "Exception: Failure after a refused install."},
        {"abort-after-the-first-signal-handler", stopped + "Signal: 6"},
        // The system's terminate handler aborts.
        {"exception-after-the-first-signal-handler", stopped + "Signal: 6"},
        {"exception-on-another-thread-while-setting-up", stopped + "Exception: Failure on another thread."},
        {"fault-after-a-set-up-crashs-line", stopped + "Exception: An earlier failure."},
        // The second waits for the first one's line.
        {"two-threads-segmentation-fault-while-setting-up", stopped + "Signal: 11", SIGSEGV},
    };
}

// A crash while setting up ends the process at once on whichever thread it comes, with its one line
// and its signal (SIGABRT for an exception's or an abort's, the first crash's where a later one comes
// or two come at once): never by
// abort's last resort, a SIGSEGV, nor handled a second time with a report. The first process of a
// process-id namespace, which a signal it raises itself at its default action does not end, ends
// all the same, with the status a shell gives for that signal.
TEST_F(CrashHandlingDeathTest, aCrashWhileSettingUpEndsAtOnceWithOneLineAlsoAsTheFirstProcessOfANamespace)
{
    for (const bool firstProcess : {false, true}) {
        if (firstProcess && ::geteuid() != 0) {
            std::cerr << "Skipped the first process of a namespace: only root is given one here.\n";
            continue;
        }
        m_firstProcessOfANamespace = firstProcess;
        for (const SetUpCrash& each : setUpCrashes()) {
            SCOPED_TRACE(each.scenario + (firstProcess ? ", as process 1" : ""));
            const ChildEnd end = runChild(each.scenario);
            EXPECT_TRUE(firstProcess ? end.exitedWith(128 + each.signalNumber) : end.diedOf(each.signalNumber))
                << end.status << "\n"
                << end.standardError;
            EXPECT_EQ(test_support::occurrences(end.standardError, "The program stopped while it was starting"), 1U)
                << end.standardError;
            EXPECT_TRUE(end.logged(each.line)) << end.standardError;
            EXPECT_FALSE(end.logged("Crash signal invoked")) << end.standardError;
            EXPECT_FALSE(end.logged("The work after the crash ended.")) << end.standardError;
        }
    }
    EXPECT_TRUE(reports().empty());
}

// Two threads fault at one moment, as two users of one bad pointer do, with the same signal or not:
// the second waits for the first one's handling, which goes to its end with its report, and the
// process then ends with the first crash's signal, also as the first process of a namespace. Neither
// the default action of the first's signal nor a second handling comes in between.
TEST_F(CrashHandlingDeathTest, twoThreadsFaultingAtOnceAreHandledAsOneCrashThatEndsWithTheFirstsSignal)
{
    for (const bool firstProcess : {false, true}) {
        if (firstProcess && ::geteuid() != 0) {
            std::cerr << "Skipped the first process of a namespace: only root is given one here.\n";
            continue;
        }
        m_firstProcessOfANamespace = firstProcess;
        for (const std::string scenario :
            {"two-threads-segmentation-fault", "two-threads-segmentation-fault-and-illegal-instruction"}) {
            SCOPED_TRACE(scenario + (firstProcess ? ", as process 1" : ""));
            const std::size_t reportsBefore = reports().size();
            const ChildEnd end = runChild(scenario);
            const auto requests = reports();
            ASSERT_EQ(requests.size(), reportsBefore + 1) << end.status << "\n" << end.standardError;
            const std::string reason = reportData(requests.back())->getValue<std::string>("failure_reason");
            const int signalNumber = reason == "Signal: 4" ? SIGILL : SIGSEGV;
            EXPECT_TRUE(reason == "Signal: 11" || reason == "Signal: 4") << reason;
            EXPECT_TRUE(firstProcess ? end.exitedWith(128 + signalNumber) : end.diedOf(signalNumber))
                << end.status << "\n"
                << end.standardError;
            EXPECT_TRUE(end.logged("Crash signal invoked, " + std::to_string(signalNumber) + ".")) << end.standardError;
            EXPECT_TRUE(end.logged("Successfully sent problem report 'signal (type post_mortem)'."))
                << end.standardError;
            EXPECT_LE(test_support::occurrences(end.standardError, "Crash signal invoked, "), 2U) << end.standardError;
            EXPECT_FALSE(end.logged("The crash handling did not end within")) << end.standardError;
        }
    }
}

// A genuine fault inside the handling, on the handling's own thread, is not handled again and ends
// the process with its signal once its handler returns: it never comes back to the handler.
TEST_F(CrashHandlingDeathTest, aFaultInsideTheCallbackEndsTheProcessOnceItsHandlerReturns)
{
    const ChildEnd end = runChild("fault-inside-callback");
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << end.standardError;
    EXPECT_EQ(test_support::occurrences(end.standardError, "Crash signal invoked, 11."), 2U) << end.standardError;
    EXPECT_FALSE(end.logged("The crash handling did not end within")) << end.standardError;
    EXPECT_TRUE(reports().empty());
}

// The child runs as a background job of a terminal that stops background jobs at their writes
// (`stty tostop`), as a program started with "&" from such a shell: the crash's writes to the
// terminal neither stop the process nor lose its lines, and the handling runs to its end.
TEST_F(CrashHandlingDeathTest, aCrashOfABackgroundJobOfATerminalThatStopsItsWritesIsHandledToItsEnd)
{
    m_terminal = test_support::PseudoTerminal::open();
    if (!m_terminal) {
        GTEST_SKIP() << "This machine gives no pseudo-terminal.";
    }
    m_terminal->startReading();
    const std::string logFile = m_folder.filePath("background.log");
    const ChildEnd end = runChild("segmentation-fault", m_server.httpUrl(""),
        {"--handling-bound=20", "--log-setup=" + logFile, "--terminal-stops-background-writes",
            "--background-job-of=" + m_terminal->path()});
    if (end.exitedWith(77)) {
        GTEST_SKIP() << "This machine lets no test lead a session on a terminal. " << end.standardError;
    }
    const std::string shown = m_terminal->shownText();
    const std::string logged = test_support::fileContent(logFile);
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << end.standardError << logged;
    for (const std::string line :
        {"]: Crash signal invoked, 11.", "Successfully sent problem report 'signal (type post_mortem)'."}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
    EXPECT_EQ(logged.find("The crash handling did not end within"), std::string::npos) << logged;
    EXPECT_EQ(reports().size(), 1U) << logged;
}

// A thread's stack overflows (unbounded recursion), so that its fault on the stack's guard page
// finds no room there for a handler: the main thread's while it runs its event loop, and a thread
// the program started, run on their alternate signal stacks and are handled once as any SIGSEGV,
// with the line and the report. A thread started with no alternate stack (as Qt starts its own)
// ends the process at once, unhandled.
TEST_F(CrashHandlingDeathTest, aStackOverflowIsHandledOnThreadsWithAnAlternateSignalStack)
{
    struct Case {
        std::string scenario;
        bool handled;
    };
    for (const Case& each : {Case{"main-thread-stack-overflow", true}, Case{"started-thread-stack-overflow", true},
             Case{"bare-thread-stack-overflow", false}}) {
        SCOPED_TRACE(each.scenario);
        const std::size_t reportsBefore = reports().size();
        const ChildEnd end = runChild(each.scenario);
        EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << end.standardError;
        EXPECT_EQ(test_support::occurrences(end.standardError, "Crash signal invoked, 11."), each.handled ? 1U : 0U)
            << end.standardError;
        const auto requests = reports();
        ASSERT_EQ(requests.size(), reportsBefore + (each.handled ? 1 : 0)) << end.standardError;
        if (each.handled) {
            EXPECT_EQ(reportData(requests.back())->getValue<std::string>("failure_reason"), "Signal: 11");
        }
    }
}

// A thread the program started stores where nothing is mapped, and the crash's callback maps that
// address before it sends the report, as the handling's own allocations may: into a freed heap block,
// to an address just unmapped, through a stack frame too large for its stack. Run again, the store
// would now succeed: the handled fault is never returned to, and ends the process with SIGSEGV after
// its one line and report.
TEST_F(CrashHandlingDeathTest, aHandledFaultEndsTheProcessAlsoWhereTheHandlingMappedItsAddress)
{
    for (const std::string scenario :
        {"store-into-a-freed-heap-block-the-callback-maps", "store-to-an-unmapped-address-the-callback-maps",
            "stack-frame-too-large-whose-address-the-callback-maps"}) {
        SCOPED_TRACE(scenario);
        const std::size_t reportsBefore = reports().size();
        const ChildEnd end = runChild(scenario);
        EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << end.standardError;
        EXPECT_EQ(test_support::occurrences(end.standardError, "Crash signal invoked, 11."), 1U) << end.standardError;
        EXPECT_FALSE(end.logged("The work after the crash ended.")) << end.standardError;
        EXPECT_EQ(reports().size(), reportsBefore + 1) << end.standardError;
    }
}

// Process 1 of a namespace ends with _exit after its crash, and as it does another thread faults for
// real: that fault still finds its handler and ends the process with 128 + the first crash's signal,
// never by the signal's default action. After a handled crash, and after a crash while setting up.
TEST_F(CrashHandlingDeathTest, aFaultWhileTheFirstProcessOfANamespaceEndsKeepsItsStatus)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "A process-id namespace of its own is given to root only here.";
    }
    m_firstProcessOfANamespace = true;
    struct Case {
        std::string scenario;
        std::size_t reports;
    };
    for (const Case& each : {Case{"segmentation-fault", 1}, Case{"worker-segmentation-fault-while-setting-up", 0}}) {
        SCOPED_TRACE(each.scenario);
        const std::size_t reportsBefore = reports().size();
        const ChildEnd end = runChild(each.scenario, m_server.httpUrl(""), std::vector<std::string>{},
            test_support::anotherFaultAsTheFirstProcessEnds());
        EXPECT_TRUE(end.exitedWith(128 + SIGSEGV)) << end.status << "\n" << end.standardError;
        EXPECT_TRUE(end.logged(std::string(test_support::faultAsTheFirstProcessEndsLine))) << end.standardError;
        EXPECT_EQ(reports().size(), reportsBefore + each.reports) << end.standardError;
    }
}

// While a fault of the main thread is handled, another process sends SIGSEGV to that thread (as
// `kill -SEGV` reaches it): its handler writes its line and returns, and SIGSEGV keeps its handler.
// Another thread's genuine fault then waits for the handling, which goes to its end with its one
// report, and the process ends with SIGSEGV: not at once by the signal's default action.
TEST_F(CrashHandlingDeathTest, aSignalSentDuringTheHandlingLeavesAnotherThreadsFaultWaitingForIt)
{
    const ChildEnd end = runChild("killed-from-outside-beside-a-fault");
    EXPECT_TRUE(end.diedOf(SIGSEGV)) << end.status << "\n" << end.standardError;
    EXPECT_EQ(test_support::occurrences(end.standardError, "Crash signal invoked, 11."), 3U) << end.standardError;
    EXPECT_TRUE(end.logged("Successfully sent problem report 'signal (type post_mortem)'.")) << end.standardError;
    EXPECT_FALSE(end.logged("The crash handling did not end within")) << end.standardError;
    EXPECT_EQ(reports().size(), 1U) << end.standardError;
}

// Eight threads fault at one moment with SIGSEGV and SIGILL, and the handling never ends: the
// deadline ends the process with the signal of the crash that was handled, also where another
// thread's crash armed the deadline first. A race, so run a few times.
TEST_F(CrashHandlingDeathTest, theDeadlineEndsTheProcessWithTheHandledCrashsSignal)
{
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ChildEnd end = runChild("eight-threads-fault-with-a-held-handling", m_server.httpUrl(""),
            std::vector<std::string>{"--handling-bound=1"});
        const bool segmentationFault = end.logged("Holding the handling of Signal: 11.");
        ASSERT_TRUE(segmentationFault || end.logged("Holding the handling of Signal: 4.")) << end.standardError;
        EXPECT_TRUE(end.diedOf(segmentationFault ? SIGSEGV : SIGILL)) << end.status << "\n" << end.standardError;
        EXPECT_TRUE(end.logged("The crash handling did not end within 1 s; the process ends.")) << end.standardError;
    }
    EXPECT_TRUE(reports().empty());
}

} // namespace
} // namespace zel::crash_handling
