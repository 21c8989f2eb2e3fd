#include "zel/process_launching/ProcessLauncher.h"

#include "zel/file_system/PathError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/process_launching/Elevation.h"
#include "zel/process_launching/ProcessError.h"
#include "zel/process_launching/internals/ProcessLauncherImpl.h"

#include "platform/registry/RegistryKey.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ProcessWatch.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/FakeElevationBackend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace zel::process_launching {
namespace {

using platform::elevation::ElevatedStart;
using platform::elevation::FakeElevationBackend;
using platform::elevation::StartError;
using platform::elevation::User;
using test_support::DefaultLoggerCapture;
using testing::HasSubstr;
using Call = FakeElevationBackend::Call;

// Takes an exit code of 0 or more as success: `exit 4` passes, while `exit 255`, read as -1,
// fails.
constexpr SuccessRange zeroOrMore = SuccessRange::Zero | SuccessRange::GreaterThanZero;

// The script travels as one argument after -c, so the shell parses it whole, spaces included. The
// empty braces leave the working directory unset.
StartInfo shell(const std::string& script, bool wait = true, SuccessRange range = zeroOrMore,
    ElevationMode mode = ElevationMode::DontChange)
{
    return StartInfo{"/bin/sh", {"-c", script}, {}, mode, wait, range};
}

// A launcher over the fake backend that records its signals.
class ProcessLauncherTest : public testing::Test {
protected:
    // Connects the recorders first. Qt calls receivers in the order they were connected, so a
    // receiver that a test adds later, even one that throws, runs after the signal has been
    // recorded.
    ProcessLauncherTest()
    {
        auto implementation = std::make_unique<internal::ProcessLauncherImpl>(m_backend);
        // Taken before the move below, which leaves the local pointer empty. The launcher owns the
        // object from then on.
        m_implementation = implementation.get();
        m_launcher = std::make_unique<ProcessLauncher>(std::move(implementation));
        // A lambda without a context object is called directly in the emitting thread, so no event
        // loop is needed for the signal to arrive.
        QObject::connect(m_launcher.get(), &ProcessLauncher::processLaunched,
            [this](const LaunchedInfo& info) { m_launched.push_back(info); });
        QObject::connect(m_launcher.get(), &ProcessLauncher::processTerminated,
            [this](const LaunchedInfo& info) { m_terminated.push_back(info); });
        QObject::connect(m_launcher.get(), &ProcessLauncher::processFailed,
            [this](const StartInfo& info) { m_failed.push_back(info); });
    }

    // Launches and answers the ProcessError, failing the test on success.
    ProcessError launchFailing(const StartInfo& info)
    {
        // Only a ProcessError is caught. Another exception type passes through and fails the
        // calling test, which is why the tests for PathError and runtime_error call launch
        // themselves.
        try {
            (void)m_launcher->launch(info);
        } catch (const ProcessError& error) {
            return error;
        }
        // ADD_FAILURE marks the test as failed without returning, which the fatal assertions could
        // not do in a function that returns a value. The placeholder error lets the caller's
        // checks run on.
        ADD_FAILURE() << "no ProcessError";
        return ProcessError("none");
    }

    // Shared with the implementation, so a test can change the backend's answers between launches
    // and read its records afterwards.
    std::shared_ptr<FakeElevationBackend> m_backend = std::make_shared<FakeElevationBackend>();
    // Does not own its target; valid as long as m_launcher lives. It gives tests access to pid()
    // and stop() on the implementation.
    internal::ProcessLauncherImpl* m_implementation = nullptr;
    std::unique_ptr<ProcessLauncher> m_launcher;
    // The three vectors hold copies and grow over a whole test. A test that launches repeatedly
    // must clear them or count the total.
    std::vector<LaunchedInfo> m_launched;
    std::vector<LaunchedInfo> m_terminated;
    std::vector<StartInfo> m_failed;
};

// Runs each range against each status, 18 launches in all. The accepts function decides which
// outcome is expected, so this checks that the launcher agrees with it and not that its own
// answers are right.
TEST_F(ProcessLauncherTest, exitCodesAreJudgedAgainstTheSuccessRange)
{
    const SuccessRange ranges[] = {SuccessRange{}, SuccessRange::LessThanZero, SuccessRange::Zero,
        SuccessRange::GreaterThanZero, zeroOrMore, SuccessRange::LessThanZero | SuccessRange::GreaterThanZero};
    // A status of 255 is the programs' own -1.
    const std::pair<int, std::int32_t> statuses[] = {{255, -1}, {0, 0}, {3, 3}};
    for (const SuccessRange range : ranges) {
        for (const auto& [status, code] : statuses) {
            SCOPED_TRACE(fmt::format("range {}, exit {}", range, status));
            // The size checks below expect one signal per launch, so what the previous combination
            // recorded has to go.
            m_launched.clear();
            m_terminated.clear();
            m_failed.clear();
            const StartInfo info = shell(fmt::format("exit {}", status), true, range);
            // Example: with the range Zero, `exit 255` becomes -1 and is refused, so the error
            // carries -1, processFailed is recorded once and processTerminated not at all. With
            // the same range `exit 0` takes this branch.
            if (accepts(range, code)) {
                const LaunchedInfo result = m_launcher->launch(info);
                EXPECT_EQ(result.exitCode, code);
                EXPECT_FALSE(result.elevated);
                EXPECT_FALSE(result.pid.isNone());
                // Fatal on purpose: front() on an empty vector is undefined behaviour.
                ASSERT_EQ(m_terminated.size(), 1u);
                EXPECT_EQ(m_terminated.front(), result);
                EXPECT_TRUE(m_failed.empty());
            } else {
                const ProcessError error = launchFailing(info);
                EXPECT_EQ(error.exitCode(), code);
                EXPECT_THAT(error.what(),
                    HasSubstr(fmt::format("The execution of '/bin/sh' exited with a failure code. The exit code was "
                                          "expected to be {}.",
                        range)));
                EXPECT_EQ(m_failed.size(), 1u);
                EXPECT_TRUE(m_terminated.empty());
            }
            // Holds for both outcomes, because the process did start and its exit code is judged
            // only after it has ended.
            EXPECT_EQ(m_launched.size(), 1u);
            // Success and failure must both leave the launcher idle, with neither a current start
            // info nor a process id left over.
            EXPECT_FALSE(m_launcher->currentStartInfo().hasValue());
            EXPECT_TRUE(m_implementation->pid().isNone());
        }
    }
}

// Without waiting there is no end to report, so neither processTerminated nor processFailed may
// follow, and the result carries the exit code 0 although no exit was awaited.
TEST_F(ProcessLauncherTest, aStartWithoutWaitingEmitsOnlyLaunchedAndTheChildIsReaped)
{
    const LaunchedInfo result = m_launcher->launch(shell("sleep 0.1", false));
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(m_launched.size(), 1u);
    EXPECT_EQ(m_launched.front(), result);
    EXPECT_TRUE(m_terminated.empty());
    EXPECT_TRUE(m_failed.empty());
    EXPECT_TRUE(m_implementation->pid().isNone());
    // A child that nobody collects stays in the process table as a zombie and keeps its id. The id
    // vanishing therefore shows that the child was waited for, even though launch had already
    // returned.
    EXPECT_TRUE(test_support::vanishesSoon(static_cast<pid_t>(result.pid.value()))) << "the child was left unreaped";
}

// Covers two ways to fail before a process exists: a program that is not there and a command that
// is not a valid path. Both must emit processFailed, and the exception type must survive the
// rethrow.
TEST_F(ProcessLauncherTest, aFailingStartEmitsFailedWithTheCallersStartInfoAndRethrows)
{
    const test_support::TemporaryFolder folder;
    // The path lies in a folder made for this test, so the program is certain not to exist. The
    // expected code 2 is ENOENT.
    const StartInfo missing{folder.filePath("missing"), {"x"}, {}, ElevationMode::DontChange, true, zeroOrMore};
    const ProcessError error = launchFailing(missing);
    EXPECT_THAT(error.what(), HasSubstr("Failed launching process '" + missing.command + "', supplied error code: 2."));
    // No process ran, so there is no exit code to carry, unlike an exit code outside the success
    // range.
    EXPECT_FALSE(error.hasExitCode());
    ASSERT_EQ(m_failed.size(), 1u);
    EXPECT_EQ(m_failed.front().command, missing.command);
    EXPECT_TRUE(m_launched.empty());

    StartInfo invalid = missing;
    // The bar makes the path invalid, which is reported as a PathError. launchFailing would let
    // that type through, hence the direct call.
    invalid.command = "/opt/bad|name";
    EXPECT_THROW((void)m_launcher->launch(invalid), file_system::PathError);
    // Two in total, one from each launch, as the vector is not cleared in between.
    EXPECT_EQ(m_failed.size(), 2u);
    EXPECT_FALSE(m_launcher->currentStartInfo().hasValue());
}

// A receiver of processLaunched can make the launch fail: its exception reaches the caller with
// its type unchanged, and processFailed is emitted although the shell was started.
TEST_F(ProcessLauncherTest, aThrowingLaunchedReceiverFailsTheLaunch)
{
    QObject::connect(m_launcher.get(), &ProcessLauncher::processLaunched,
        [](const LaunchedInfo&) { throw std::runtime_error("receiver failed"); });
    EXPECT_THROW((void)m_launcher->launch(shell("exit 0")), std::runtime_error);
    EXPECT_EQ(m_failed.size(), 1u);
}

// The opposite of the rule for processLaunched. By the time processTerminated is emitted the
// outcome is settled, so a receiver's exception is logged and goes no further, and the caller
// still gets exit code 4.
TEST_F(ProcessLauncherTest, aThrowingTerminatedReceiverDoesNotChangeTheResult)
{
    const DefaultLoggerCapture lines;
    QObject::connect(m_launcher.get(), &ProcessLauncher::processTerminated,
        [](const LaunchedInfo&) { throw std::runtime_error("receiver failed"); });
    const LaunchedInfo result = m_launcher->launch(shell("exit 4"));
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_TRUE(m_failed.empty());
    EXPECT_TRUE(lines.contains("Error while handling processTerminated signal: receiver failed"));
    // The success line must be logged despite the exception in the receiver.
    EXPECT_TRUE(lines.contains("Process finished successfully with exit code 4. Command: /bin/sh"));
}

TEST_F(ProcessLauncherTest, aChildEndedBySignalIsNeverASuccess)
{
    // Covers negative, zero and positive codes, so the failure below cannot come from the range.
    const SuccessRange everything = SuccessRange::LessThanZero | zeroOrMore;
    // The shell expands $$ to its own process id and so kills itself with signal 9. A process
    // ended by a signal has no exit code, which leaves nothing to hold against the range.
    const ProcessError error = launchFailing(shell("kill -KILL $$", true, everything));
    EXPECT_FALSE(error.hasExitCode());
    EXPECT_THAT(error.what(), HasSubstr("was ended by the signal 9"));
    EXPECT_EQ(m_failed.size(), 1u);
    EXPECT_TRUE(m_terminated.empty());
}

// The receiver starts the killer and returns, which lets launch go on to wait for the child. The
// killer watches for that wait, then kills, and the wait must end with the signal reported as a
// failure.
TEST_F(ProcessLauncherTest, killFromAnotherThreadEndsAWaitingLaunchAsAFailure)
{
    // Declared outside the receiver so that it outlives it and can be joined after launch has
    // thrown.
    std::thread killer;
    // Read here because the receiver's new thread has to watch the thread that calls launch, not
    // itself.
    const pid_t launching = ::gettid();
    QObject::connect(m_launcher.get(), &ProcessLauncher::processLaunched, [&](const LaunchedInfo&) {
        killer = std::thread([this, launching] {
            // Once the launch waits for its child, so that the kill ends that wait.
            EXPECT_TRUE(test_support::blocksInChildWaitSoon(launching));
            m_launcher->kill();
        });
    });
    // exec: the kill must reach the sleeping process itself, or it outlives the test.
    const ProcessError error = launchFailing(shell("exec sleep 30"));
    // A std::thread destroyed while still joinable ends the whole program, so the join comes
    // before the last check and the end of the scope.
    killer.join();
    EXPECT_THAT(error.what(), HasSubstr("was ended by the signal 9"));
}

// The receiver runs inside launch, so the kill lands before the wait starts. The kernel keeps the
// ended child's status until it is collected, so the later wait must still see signal 9.
TEST_F(ProcessLauncherTest, aKillBeforeTheWaitBeganStillReportsTheSignal)
{
    QObject::connect(
        m_launcher.get(), &ProcessLauncher::processLaunched, [this](const LaunchedInfo&) { m_launcher->kill(); });
    const ProcessError error = launchFailing(shell("exec sleep 30"));
    EXPECT_THAT(error.what(), HasSubstr("was ended by the signal 9"));
    EXPECT_TRUE(m_implementation->pid().isNone());
}

// Nothing was launched, so there is no process id and the log shows 0. The call must return
// normally instead of throwing.
TEST_F(ProcessLauncherTest, killOfAnEndedProcessOnlyLogs)
{
    const DefaultLoggerCapture lines;
    m_launcher->kill();
    EXPECT_TRUE(lines.contains("Did not kill process PID 0, as it's not running."));
}

TEST_F(ProcessLauncherTest, aStoppedLauncherHandsOutNoProcess)
{
    // Called on the implementation directly. A launch after it must end in a ProcessError for the
    // caller, even though the script itself would exit with 0.
    m_implementation->stop(1);
    const ProcessError error = launchFailing(shell("exit 0"));
    EXPECT_THAT(error.what(), HasSubstr("Failed opening process '/bin/sh' after launching."));
}

// The program and its arguments travel in separate fields of the request. The program's path must
// not turn up again as the first argument, or the shell would receive it as a script name.
TEST_F(ProcessLauncherTest, elevationGoesThroughThePromptWithTheArgumentsOnly)
{
    const DefaultLoggerCapture lines;
    const LaunchedInfo result
        = m_launcher->launch(StartInfo{"/bin/sh", {"-c", "exit 0"}, "/tmp", ElevationMode::Elevate, true, zeroOrMore});
    EXPECT_TRUE(result.elevated);
    const auto records = m_backend->records();
    // Guards the front() calls below and shows that the launch made a single backend call, with no
    // plain start next to the prompt.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().call, Call::StartElevated);
    EXPECT_EQ(records.front().request.program, "/bin/sh");
    EXPECT_EQ(records.front().request.arguments, (std::vector<std::string>{"-c", "exit 0"}));
    EXPECT_TRUE(lines.contains("Launching '/bin/sh' using a UAC-based launch."));
    EXPECT_TRUE(lines.contains(fmt::format("UAC launch succeeded under PID {}.", result.pid)));
}

// Both outcomes give the caller the same message, so the log line is what tells a refusal from a
// failed prompt. The error code appears only in the line for the failure.
TEST_F(ProcessLauncherTest, aDeclinedOrFailedPromptFailsTheLaunch)
{
    struct Case {
        ElevatedStart::Outcome outcome;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {ElevatedStart::Outcome::Declined, 0, "User refused elevation."},
        {ElevatedStart::Outcome::Failed, 127, "Privilege elevation failed (127)! Cannot continue."},
    };
    for (const Case& each : cases) {
        // A new capture for each case keeps a line of the first case from satisfying the check of
        // the second.
        const DefaultLoggerCapture lines;
        m_backend->promptOutcome = each.outcome;
        m_backend->promptErrorCode = each.code;
        // Lets the count below stand for this case alone.
        m_failed.clear();
        const ProcessError error = launchFailing(shell("exit 0", true, zeroOrMore, ElevationMode::Elevate));
        EXPECT_THAT(error.what(), HasSubstr("Error Message: Failed launching process which requires elevation."));
        EXPECT_TRUE(lines.contains(each.line)) << each.line;
        EXPECT_EQ(m_failed.size(), 1u);
    }
}

// An elevated parent hands its rights on to its children, so asking for elevation needs no prompt:
// the backend sees a plain Start, and the result still says elevated.
TEST_F(ProcessLauncherTest, elevateInAnElevatedProcessIsAPlainStartReportedAsElevated)
{
    const DefaultLoggerCapture lines;
    m_backend->elevated = true;
    const LaunchedInfo result = m_launcher->launch(shell("exit 0", true, zeroOrMore, ElevationMode::Elevate));
    EXPECT_TRUE(result.elevated);
    const auto records = m_backend->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().call, Call::Start);
    EXPECT_EQ(records.front().request.arguments, (std::vector<std::string>{"-c", "exit 0"}));
    EXPECT_TRUE(lines.contains("Process is currently elevated and will skip using UAC."));
}

// The backend is left not elevated, so there are no rights to drop and no other user to switch to.
TEST_F(ProcessLauncherTest, deelevateInAProcessThatIsNotElevatedIsAPlainStart)
{
    const LaunchedInfo result = m_launcher->launch(shell("exit 0", true, zeroOrMore, ElevationMode::Deelevate));
    EXPECT_FALSE(result.elevated);
    ASSERT_EQ(m_backend->records().size(), 1u);
    EXPECT_EQ(m_backend->records().front().call, Call::Start);
}

// The argument marked true must reach the child in full while the log shows it shortened in the
// middle. The request and the log are therefore checked against different forms of the same
// string.
TEST_F(ProcessLauncherTest, deelevateAsAnElevatedUserRunsAsTheInvokingUserAndLogsSecretsShortened)
{
    const DefaultLoggerCapture lines;
    m_backend->elevated = true;
    // The user that an elevated process falls back to when it does not run as system; the system
    // case takes its user from console instead.
    m_backend->invoking = User{1000, 1000, "player", "/home/player", "/bin/sh"};
    const std::string secret = "refresh-token-0123456789abcdefghijklmnop";
    const StartInfo info{
        "/bin/sh", {"-c", "exit 0", Argument(secret, true)}, {}, ElevationMode::Deelevate, true, zeroOrMore};
    const LaunchedInfo result = m_launcher->launch(info);
    EXPECT_FALSE(result.elevated);
    const auto records = m_backend->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().call, Call::StartAsUser);
    EXPECT_EQ(records.front().user->name, "player");
    EXPECT_EQ(records.front().request.arguments, (std::vector<std::string>{"-c", "exit 0", secret}));
    EXPECT_TRUE(lines.contains("Starting deelevated process (/bin/sh) from an elevated one."));
    EXPECT_TRUE(lines.contains("Launching executable '/bin/sh' with arguments '\"/bin/sh\" -c exit 0 "
        + fundamentals::abbreviateMiddle(secret) + "'."));
    EXPECT_TRUE(lines.contains("Deelevating while running as admin user."));
    EXPECT_TRUE(lines.contains("Process '/bin/sh' started deelevated successfully."));
    // Searches each captured line, not just the expected ones, so a log statement added later
    // cannot print the full value unnoticed.
    for (const std::string& line : lines.texts()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// No user is set on the backend, so both ways of finding one come up empty: first for an elevated
// user's process, then for one that runs as system. The launch must fail rather than start the
// program with the elevated rights.
TEST_F(ProcessLauncherTest, deelevateWithoutADesktopUserFails)
{
    m_backend->elevated = true;
    {
        const ProcessError error = launchFailing(shell("exit 0", true, zeroOrMore, ElevationMode::Deelevate));
        EXPECT_THAT(error.what(), HasSubstr("Error Message: Failed to launch process /bin/sh."));
        EXPECT_THAT(error.what(), HasSubstr("No desktop shell is present."));
    }
    {
        const DefaultLoggerCapture lines;
        // Moves the search from the invoking user to the console user, so a different log line
        // explains the same failure.
        m_backend->runningAsSystem = true;
        const ProcessError error = launchFailing(shell("exit 0", true, zeroOrMore, ElevationMode::Deelevate));
        EXPECT_THAT(error.what(), HasSubstr("Error Message: Failed to launch process /bin/sh."));
        EXPECT_TRUE(lines.contains("Deelevating while running as system user."));
        EXPECT_TRUE(lines.contains("Failed to get active console session ID."));
    }
    // One from each block, as the vector is not cleared between them.
    EXPECT_EQ(m_failed.size(), 2u);
}

// Has two halves: a start as the console user that succeeds, then the same route with the backend
// refusing. Both log the command line and the folder.
TEST_F(ProcessLauncherTest, deelevateAsSystemRunsAsTheConsoleUserInTheProgramsFolderByDefault)
{
    const DefaultLoggerCapture lines;
    m_backend->elevated = true;
    m_backend->runningAsSystem = true;
    m_backend->console = User{1000, 1000, "player", "/home/player", "/bin/sh"};
    const std::string secret = "password-0123456789abcdefghijklmnop";
    const StartInfo info{
        "/bin/sh", {"-c", "exit 0", Argument(secret, true)}, {}, ElevationMode::Deelevate, true, SuccessRange::Zero};
    (void)m_launcher->launch(info);
    const auto records = m_backend->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().call, Call::StartAsUser);
    // The start info names no folder, so it is derived from the program: /bin/sh gives /bin/, with
    // the slash kept.
    EXPECT_EQ(records.front().request.workingDirectory, "/bin/");
    EXPECT_TRUE(lines.contains("Default working dir: /bin/"));
    EXPECT_TRUE(lines.contains(
        "command line \"/bin/sh\" -c exit 0 " + fundamentals::abbreviateMiddle(secret) + ", working directory: /bin/"));
    for (const std::string& line : lines.texts()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    // Set only after the first launch so that one fixture covers both results. The code 13 must
    // show up in the log line, while the caller gets the general message.
    m_backend->userStartFailure = StartError("refused", 13);
    const ProcessError error = launchFailing(shell("exit 0", true, zeroOrMore, ElevationMode::Deelevate));
    EXPECT_THAT(error.what(), HasSubstr("Failed to launch process /bin/sh."));
    EXPECT_TRUE(lines.contains("Couldn't create process as user.\nProcess path: /bin/sh, command line \"/bin/sh\" -c "
                               "exit 0, working directory: /bin/, error code 13"));
}

// A shortcut is opened as a document instead of started as a program, so the mode makes no
// difference to the call. Of the arguments only the first is passed on: "second" is dropped.
TEST_F(ProcessLauncherTest, shortcutsGoToTheShellWithTheirFirstArgumentWhateverTheMode)
{
    const DefaultLoggerCapture lines;
    // The odd casing of .LnK shows that the extension is matched without regard to case.
    for (const ElevationMode mode : {ElevationMode::DontChange, ElevationMode::Deelevate}) {
        (void)m_launcher->launch(StartInfo{"/games/Play.LnK", {"first", "second"}, "/tmp", mode, false, zeroOrMore});
    }
    const auto records = m_backend->records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.call, Call::OpenDocument);
        EXPECT_EQ(record.request.arguments, (std::vector<std::string>{"first"}));
    }
    EXPECT_TRUE(
        lines.contains("Successfully launched document='/games/Play.LnK' with arguments='first', workingDir='/tmp'."));

    m_backend->documentFailure = StartError("no handler", 2);
    // Without arguments and folder both are logged as empty, and the shell's code 2 appears in the
    // log but not in the message checked here.
    const ProcessError error = launchFailing(StartInfo{"/games/Play.lnk", {}, {}, ElevationMode::DontChange, false});
    EXPECT_THAT(error.what(), HasSubstr("Failed opening process '/games/Play.lnk' after launching."));
    EXPECT_TRUE(lines.contains(
        "Failed to launch document='/games/Play.lnk' with arguments='', workingDir='', error code='2'."));
}

// The compatibility layers kept in the registry hives of the test run.
class CompatibilityLayerTest : public testing::Test {
protected:
    // Both keys hold one value per program: the value's name is the program's path and its text
    // lists the layers.
    static constexpr const char* machineKey
        = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    static constexpr const char* userKey
        = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    static constexpr const char* program = "/bin/true";

    // Runs after a failed test as well, so a leftover layer cannot turn another test's plain start
    // of this program into an elevated one.
    ~CompatibilityLayerTest() override
    {
        for (const char* key : {machineKey, userKey}) {
            platform::registry::RegistryKey(QString::fromLatin1(key)).remove(QString::fromLatin1(program));
        }
    }

    // A failing ASSERT returns only from this helper. The test is marked as failed but carries on
    // without the value.
    static void set(const char* key, const std::string& value)
    {
        ASSERT_TRUE(platform::registry::RegistryKey(QString::fromLatin1(key))
                        .setValue(QString::fromLatin1(program), QString::fromStdString(value)));
    }
};

// Each row is checked through the layer lookup and through needsElevation, so the two cannot drift
// apart.
TEST_F(CompatibilityLayerTest, layerNamesAreReadFromBothKeys)
{
    struct Case {
        // An absent optional means that no value is written at all, which differs from an empty
        // text.
        std::optional<std::string> machine;
        std::optional<std::string> user;
        bool expected;
    };
    // Names are separated by runs of spaces, and a tilde may stand alone or touch the name. In "
    // WIN7RTM   ~RUNASADMIN  " the second word matches once its tilde is ignored. The match is
    // exact in case and length, so runasadmin and RUNASADMINX do not count, and one key is enough.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"RUNASADMIN", std::nullopt, true},
        {std::nullopt, "RUNASADMIN", true},
        {"~ RUNASADMIN", std::nullopt, true},
        {"~RUNASADMIN HIGHDPIAWARE", std::nullopt, true},
        {"  WIN7RTM   ~RUNASADMIN  ", std::nullopt, true},
        {"runasadmin", std::nullopt, false},
        {"RUNASADMINX", std::nullopt, false},
        {"", "~ RUNASADMIN", true},
        {"HIGHDPIAWARE", "WIN8RTM", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(
            fmt::format("machine '{}', user '{}'", each.machine.value_or("(none)"), each.user.value_or("(none)")));
        // Rows without a value write nothing, so the values of the row before would otherwise
        // still be there.
        for (const char* key : {machineKey, userKey}) {
            platform::registry::RegistryKey(QString::fromLatin1(key)).remove(QString::fromLatin1(program));
        }
        if (each.machine) {
            set(machineKey, *each.machine);
        }
        if (each.user) {
            set(userKey, *each.user);
        }
        EXPECT_EQ(hasCompatibilityLayer(program, runAsAdministratorLayer), each.expected);
        internal::ProcessLauncherImpl implementation(std::make_shared<FakeElevationBackend>());
        EXPECT_EQ(implementation.needsElevation(ElevationMode::DontChange, program), each.expected);
        // The layer outweighs a request to drop rights: a program marked this way needs elevation
        // even under Deelevate.
        EXPECT_EQ(implementation.needsElevation(ElevationMode::Deelevate, program), each.expected);
        // The two elevating modes need it whatever the registry says, so they are true in each
        // row.
        EXPECT_TRUE(implementation.needsElevation(ElevationMode::Elevate, program));
        EXPECT_TRUE(implementation.needsElevation(ElevationMode::ElevateAllowSystemImpersonation, program));
    }
}

// Follows the layer into a real launch: DontChange asks for nothing, yet the value in the user's
// key alone sends the start through the prompt.
TEST_F(CompatibilityLayerTest, aProgramWithTheLayerStartsThroughThePrompt)
{
    set(userKey, "RUNASADMIN");
    auto backend = std::make_shared<FakeElevationBackend>();
    ProcessLauncher launcher(std::make_unique<internal::ProcessLauncherImpl>(backend));
    const LaunchedInfo result = launcher.launch(StartInfo{program, {}, {}, ElevationMode::DontChange, false});
    EXPECT_TRUE(result.elevated);
    ASSERT_EQ(backend->records().size(), 1u);
    EXPECT_EQ(backend->records().front().call, Call::StartElevated);
}

} // namespace
} // namespace zel::process_launching
