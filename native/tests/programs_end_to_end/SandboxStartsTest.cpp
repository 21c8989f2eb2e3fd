// Both programs (their loopback copies) started as sandboxes, containers and callers may start them:
// with a standard stream closed, with /proc hidden, as the first process of a process-id namespace,
// with a standard error that nobody reads, with signals blocked. Each run ends as the programs end elsewhere: its log
// lines once each, its start-up failures with their line and code, its crashes handled once and
// ended with the crash's status.

#include "tests/support/common/FileContent.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/SampleGameRecord.h"
#include "tests/support/common/TextOccurrences.h"
#include "tests/support/crash_qt_message/CrashQtMessage.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"
#include "tests/support/real_fault/RealFault.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

namespace zel::launcher {
namespace {

namespace fs = std::filesystem;
using test_support::occurrences;
using namespace std::chrono_literals;
using test_support::BoundedRun;
using test_support::ChildWorld;
using test_support::LoopbackProgram;

// Far above what a run takes (a few seconds): only a hang reaches it.
constexpr auto runLimit = 120s;
const std::string logStarted = "]: Log started. Application version: ";
const std::string handledSegmentationFault = "]: Crash signal invoked, " + std::to_string(SIGSEGV) + ".";

// The "[TID …]" of the first line that holds the text, the thread that wrote it; empty without one.
std::string threadOfLine(const std::string& lines, const std::string& text)
{
    const auto found = lines.find(text);
    const auto lineStart = found == std::string::npos ? found : lines.rfind('\n', found);
    const auto thread = lines.find("[TID ", lineStart == std::string::npos ? 0 : lineStart);
    return thread == std::string::npos || found == std::string::npos
        ? std::string()
        : lines.substr(thread, lines.find(']', thread) - thread);
}

class SandboxStartsTest : public ::testing::Test {
protected:
    [[nodiscard]] fs::path dataFolder() const
    {
        return fs::path(m_roots.root("XDG_DATA_HOME")) / "Programs" / "Varnholt Zel" / "ZELlauncher";
    }
    [[nodiscard]] std::string gameRecord(const std::string& name) const { return m_roots.folder().filePath(name); }

    // A fresh start: no log and no record of the game.
    void forgetEarlierRuns() const
    {
        fs::remove_all(dataFolder());
        fs::create_directories(dataFolder() / "logs");
        for (const std::string name : {"game-starts", "game-streams"}) {
            fs::remove(gameRecord(name));
        }
    }

    [[nodiscard]] std::string log(const std::string& fileName) const
    {
        return test_support::fileContent(dataFolder() / "logs" / fileName);
    }

    // Headless on the sample installation, whose game records its start and its standard streams;
    // it quits a second after the game started.
    [[nodiscard]] BoundedRun runLauncher(ChildWorld world, const std::vector<std::string>& moreArguments = {}) const
    {
        world.variables.emplace_back("QT_QPA_PLATFORM", "offscreen");
        world.variables.emplace_back("ZEL_HEADLESS_QUIT_DELAY_SECONDS", "1");
        world.variables.emplace_back("ZEL_SAMPLE_GAME_RECORD", gameRecord("game-starts"));
        world.variables.emplace_back("ZEL_SAMPLE_GAME_STREAMS", gameRecord("game-streams"));
        if (::geteuid() == 0) {
            world.variables.emplace_back("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        std::vector<std::string> arguments{"--launcher-game-directory", ZEL_SAMPLE_INSTALLATION, "--launcher-headless"};
        arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
        return test_support::runProgramIn(m_launcher.programPath(), arguments, m_launcher.folder(), world, runLimit);
    }

    [[nodiscard]] BoundedRun runUpdater(const std::vector<std::string>& arguments, const ChildWorld& world) const
    {
        return test_support::runProgramIn(m_updater.programPath(), arguments, m_updater.folder(), world, runLimit);
    }

    // The crash reports the runs sent so far.
    [[nodiscard]] std::size_t postMortemReports() const
    {
        std::size_t count = 0;
        for (const auto& request : m_server.requests()) {
            count += request.path.ends_with("/events") && request.body.find("post_mortem") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // Runs the updater, then the launcher, each on a fresh start in the world, where each is to end
    // with SIGSEGV after one handling of it: its line, its report and the launcher's one start of the
    // game. Their logs, the updater's first.
    [[nodiscard]] std::array<std::string, 2> runBothToOneHandledSegmentationFault(const ChildWorld& world)
    {
        forgetEarlierRuns();
        const std::size_t reportsBefore = postMortemReports();
        const BoundedRun updater = runUpdater({"/updateStrategy=Move"}, world);
        const std::string updaterLines = log("ZELupdater-Move.log");
        EXPECT_FALSE(updater.hung) << updaterLines;
        EXPECT_EQ(updater.exit.signal, SIGSEGV) << "code " << updater.exit.code.value_or(0) << "\n" << updaterLines;
        EXPECT_EQ(occurrences(updaterLines, handledSegmentationFault), 1U) << updaterLines;
        EXPECT_EQ(postMortemReports(), reportsBefore + 1) << updaterLines;

        const BoundedRun launcher = runLauncher(world);
        const std::string launcherLines = log("ZELlauncher.log");
        EXPECT_FALSE(launcher.hung) << launcherLines;
        EXPECT_EQ(launcher.exit.signal, SIGSEGV) << "code " << launcher.exit.code.value_or(0) << "\n" << launcherLines;
        EXPECT_EQ(occurrences(launcherLines, handledSegmentationFault), 1U) << launcherLines;
        EXPECT_EQ(occurrences(launcherLines, "]: The game was launched under PID "), 1U) << launcherLines;
        EXPECT_EQ(occurrences(test_support::waitForSampleGameStarts(gameRecord("game-starts")), "\n"), 1U);
        EXPECT_EQ(postMortemReports(), reportsBefore + 2) << launcherLines;
        return {updaterLines, launcherLines};
    }

    test_support::IsolatedFolderRoots m_roots;
    test_support::TestHttpServer m_server;
    const test_support::ScopedEnvironmentVariable m_route = test_support::routeLoopbackProgramsTo(m_server);
    const test_support::LoopbackProgramFolder m_updater{LoopbackProgram::Updater};
    const test_support::LoopbackProgramFolder m_launcher{LoopbackProgram::Launcher};
};

// A closed standard stream is opened on /dev/null before anything else: the log file never takes
// its number, so it neither gets each line twice (once from the console's copy) nor becomes the
// standard stream of the game the launcher starts.
TEST_F(SandboxStartsTest, aProgramStartedWithoutAStandardStreamLogsEachLineOnceAndHandsTheLogOnToNoOne)
{
    struct Case {
        std::string name;
        std::vector<int> closed;
    };
    for (const Case& each :
        {Case{"standard error", {STDERR_FILENO}}, Case{"standard input and output", {STDIN_FILENO, STDOUT_FILENO}}}) {
        SCOPED_TRACE(each.name);
        forgetEarlierRuns();
        ChildWorld world;
        world.closedStandardStreams = each.closed;

        const BoundedRun updater = runUpdater({"/verify"}, world);
        const std::string updaterLines = log("ZELupdater.log");
        EXPECT_FALSE(updater.hung) << updaterLines;
        EXPECT_EQ(updater.exit.code, 0) << "signal " << updater.exit.signal << "\n" << updaterLines;
        EXPECT_EQ(occurrences(updaterLines, logStarted), 1U) << updaterLines;
        EXPECT_EQ(occurrences(updaterLines, "]: Verification successful."), 1U) << updaterLines;

        const BoundedRun launcher = runLauncher(world);
        const std::string launcherLines = log("ZELlauncher.log");
        EXPECT_FALSE(launcher.hung) << launcherLines;
        EXPECT_EQ(launcher.exit.code, 0) << "signal " << launcher.exit.signal << "\n" << launcherLines;
        EXPECT_EQ(occurrences(launcherLines, logStarted), 1U) << launcherLines;
        EXPECT_EQ(occurrences(launcherLines, "]: The game was launched under PID "), 1U) << launcherLines;
        // The game says how it was started on its standard output.
        EXPECT_EQ(launcherLines.find("Vantor 3104 started in "), std::string::npos) << launcherLines;
        const std::string streams = test_support::waitForSampleGameStarts(gameRecord("game-streams"));
        EXPECT_EQ(streams.find("ZELlauncher.log"), std::string::npos) << streams;
        for (const int stream : each.closed) {
            EXPECT_NE(streams.find(std::to_string(stream) + " -> /dev/null"), std::string::npos) << streams;
        }
    }
}

// The program's own path, which the launcher names its CA bundle from, only /proc tells: without it
// the launcher ends at once as at its other start-up failures, with its line and code, never by a
// crash or the crash handling's deadline.
TEST_F(SandboxStartsTest, theLauncherWithoutProcSaysItCannotStart)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Hiding /proc takes a mount namespace, which only root is given here.";
    }
    forgetEarlierRuns();
    ChildWorld world;
    world.procHidden = true;
    const BoundedRun run = runLauncher(world);
    const std::string said = run.standardError + log("ZELlauncher.log");
    EXPECT_FALSE(run.hung) << said;
    EXPECT_EQ(run.exit.code, -1) << "signal " << run.exit.signal << "\n" << said;
    EXPECT_EQ(occurrences(run.standardError, "ZELlauncher cannot start. The program's own folder cannot be found."), 1U)
        << said;
    EXPECT_EQ(said.find("Crash signal invoked"), std::string::npos) << said;
    EXPECT_EQ(said.find("caused the crash"), std::string::npos) << said;
    EXPECT_EQ(said.find("The crash handling did not end within"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(gameRecord("game-starts")));
}

// The first process of a process-id namespace is not ended by a signal it raises itself: after its
// one handling, the crash ends the process with the status a shell gives for the crash's signal.
TEST_F(SandboxStartsTest, aCrashOfTheFirstProcessOfANamespaceIsHandledOnceAndEndsWithItsSignalsStatus)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "A process-id namespace of its own is given to root only here.";
    }
    const std::optional<int> abortStatus = static_cast<signed char>(128 + SIGABRT);
    ChildWorld world;
    world.ownProcessIdNamespace = true;
    forgetEarlierRuns();

    const BoundedRun updater = runUpdater({"/updateStrategy=Move", "--launcher-crash-exception"}, world);
    const std::string updaterLines = log("ZELupdater-Move.log");
    EXPECT_FALSE(updater.hung) << updaterLines;
    EXPECT_EQ(updater.exit.code, abortStatus) << "signal " << updater.exit.signal << "\n" << updaterLines;
    EXPECT_EQ(occurrences(updaterLines, "caused the crash."), 1U) << updaterLines;
    EXPECT_EQ(updaterLines.find("Crash signal invoked, " + std::to_string(SIGSEGV) + "."), std::string::npos)
        << updaterLines;
    EXPECT_EQ(postMortemReports(), 1U) << updaterLines;

    const BoundedRun launcher = runLauncher(world, {"--launcher-crash-exception"});
    const std::string launcherLines = log("ZELlauncher.log");
    EXPECT_FALSE(launcher.hung) << launcherLines;
    EXPECT_EQ(launcher.exit.code, abortStatus) << "signal " << launcher.exit.signal << "\n" << launcherLines;
    EXPECT_EQ(occurrences(launcherLines, "caused the crash."), 1U) << launcherLines;
    EXPECT_EQ(launcherLines.find("Crash signal invoked, " + std::to_string(SIGSEGV) + "."), std::string::npos)
        << launcherLines;
    EXPECT_EQ(postMortemReports(), 2U) << launcherLines;
}

// A caller may block signals before it starts a program, and the mask survives the exec: a fault
// whose signal is blocked ends the program at once by its default action, without its line, its
// report or the launcher's emergency launch. Each program's real fault is handled as in a program
// started with nothing blocked, and ends it with the fault's signal.
TEST_F(SandboxStartsTest, aRealFaultIsHandledWhateverSignalsTheProgramWasStartedWithBlocked)
{
    struct Case {
        std::string name;
        std::vector<int> blocked;
        int fault;
    };
    const std::vector<Case> cases{
        {"nothing blocked", {}, SIGSEGV},
        {"every signal blocked", test_support::everySignal(), SIGSEGV},
        {"SIGSEGV alone blocked", {SIGSEGV}, SIGSEGV},
        {"every signal blocked, an illegal instruction", test_support::everySignal(), SIGILL},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        forgetEarlierRuns();
        ChildWorld world;
        world.variables = test_support::realFaultAtRaise(each.fault);
        world.blockedSignals = each.blocked;
        const std::string handled = "]: Crash signal invoked, " + std::to_string(each.fault) + ".";
        const std::size_t reportsBefore = postMortemReports();

        const BoundedRun updater = runUpdater({"/updateStrategy=Move", "--launcher-crash-signal"}, world);
        const std::string updaterLines = log("ZELupdater-Move.log");
        EXPECT_FALSE(updater.hung) << updaterLines;
        EXPECT_EQ(updater.exit.signal, each.fault) << updaterLines;
        EXPECT_EQ(occurrences(updaterLines, handled), 1U) << updaterLines;
        EXPECT_EQ(postMortemReports(), reportsBefore + 1) << updaterLines;

        const BoundedRun launcher = runLauncher(world, {"--launcher-crash-signal"});
        const std::string launcherLines = log("ZELlauncher.log");
        EXPECT_FALSE(launcher.hung) << launcherLines;
        EXPECT_EQ(launcher.exit.signal, each.fault) << launcherLines;
        EXPECT_EQ(occurrences(launcherLines, handled), 1U) << launcherLines;
        EXPECT_EQ(occurrences(launcherLines, "]: The game was launched under PID "), 1U) << launcherLines;
        EXPECT_FALSE(test_support::waitForSampleGameStarts(gameRecord("game-starts")).empty());
        EXPECT_EQ(postMortemReports(), reportsBefore + 2) << launcherLines;
    }
}

// Two threads of a program fault at one moment with the same signal, as two users of one bad pointer
// do, while the program sets itself up and once its event loop runs, also as the first process of a
// process-id namespace: the second waits for the first one's handling, which goes to its end (its
// report, the launcher's one start of the game; while setting up, its one line), and the process then
// ends with the fault's signal (as process 1, with the status a shell gives for it).
TEST_F(SandboxStartsTest, twoThreadsFaultingAtOnceAreHandledAsOneCrashInAndAfterTheSetUp)
{
    const std::string setUpLine
        = "The program stopped while it was starting, before a crash report could be sent. Signal: 11";
    for (const bool firstProcess : {false, true}) {
        if (firstProcess && ::geteuid() != 0) {
            std::cerr << "Skipped the first process of a namespace: only root is given one here.\n";
            continue;
        }
        for (const auto moment :
            {test_support::FaultMoment::WhileSettingUp, test_support::FaultMoment::InTheEventLoop}) {
            const bool settingUp = moment == test_support::FaultMoment::WhileSettingUp;
            SCOPED_TRACE(std::string(settingUp ? "while setting up" : "in the event loop")
                + (firstProcess ? ", as process 1" : ""));
            forgetEarlierRuns();
            ChildWorld world;
            world.variables = test_support::realFaultOnTwoThreads(SIGSEGV, moment);
            world.ownProcessIdNamespace = firstProcess;
            const std::size_t reportsBefore = postMortemReports();
            const auto endedByTheFault = [firstProcess](const BoundedRun& run) {
                return firstProcess ? run.exit.code == static_cast<signed char>(128 + SIGSEGV)
                                    : run.exit.signal == SIGSEGV;
            };

            const BoundedRun updater = runUpdater({"/updateStrategy=Move"}, world);
            const std::string updaterLog = log("ZELupdater-Move.log");
            const std::size_t updaterReports = postMortemReports() - reportsBefore;
            const BoundedRun launcher = runLauncher(world);
            const std::string launcherLog = log("ZELlauncher.log");
            const std::size_t launcherReports = postMortemReports() - reportsBefore - updaterReports;

            for (const auto& [run, logged, sent] :
                {std::tuple{updater, updaterLog, updaterReports}, std::tuple{launcher, launcherLog, launcherReports}}) {
                // Standard error has every line, the log those from its set-up on.
                const std::string& said = run.standardError;
                EXPECT_FALSE(run.hung) << said;
                EXPECT_TRUE(endedByTheFault(run))
                    << "code " << run.exit.code.value_or(0) << ", signal " << run.exit.signal << "\n"
                    << said;
                EXPECT_EQ(said.find("The crash handling did not end within"), std::string::npos) << said;
                if (settingUp) {
                    EXPECT_EQ(occurrences(said, setUpLine), 1U) << said;
                    EXPECT_EQ(said.find("Crash signal invoked"), std::string::npos) << said;
                    EXPECT_EQ(sent, 0U) << said;
                } else {
                    EXPECT_NE(logged.find("]: Crash signal invoked, 11."), std::string::npos) << logged;
                    EXPECT_EQ(sent, 1U) << logged;
                }
            }
            if (settingUp) {
                EXPECT_FALSE(fs::exists(gameRecord("game-starts")));
            } else {
                EXPECT_EQ(occurrences(launcherLog, "]: The game was launched under PID "), 1U) << launcherLog;
                // The end of a namespace's first process ends every other process of it, the game too.
                if (!firstProcess) {
                    EXPECT_EQ(occurrences(test_support::waitForSampleGameStarts(gameRecord("game-starts")), "\n"), 1U);
                }
            }
        }
    }
}

// A stack overflows (unbounded recursion) while the main thread is idle in its event loop: the
// main thread's own, or that of a thread the program started. The fault on the stack's guard page
// finds no room there for a handler; it runs on the thread's alternate signal stack, and the crash
// is handled once as any SIGSEGV: its line, its report, the launcher's one start of the game, and
// the process ends with SIGSEGV.
TEST_F(SandboxStartsTest, aStackOverflowOfTheMainThreadOrAStartedThreadIsHandledOnce)
{
    for (const auto thread :
        {test_support::OverflowingThread::Main, test_support::OverflowingThread::StartedByTheProgram}) {
        SCOPED_TRACE(thread == test_support::OverflowingThread::Main ? "the main thread" : "a started thread");
        ChildWorld world;
        world.variables = test_support::stackOverflowInTheEventLoop(thread);
        for (const std::string& lines : runBothToOneHandledSegmentationFault(world)) {
            // The main thread writes the log's first line.
            EXPECT_EQ(threadOfLine(lines, handledSegmentationFault) == threadOfLine(lines, logStarted),
                thread == test_support::OverflowingThread::Main)
                << lines;
        }
    }
}

// Once the event loop runs, a thread the program started stores where nothing is mapped, and the
// crash's handling maps that address as it writes its line, as its own allocations may: into a freed
// heap block, to an address just unmapped, through a stack frame too large for its stack. Returned to,
// the store would now succeed and the program run on (the launcher to its own end with 0, the updater
// to its update's code). The fault is handled once, with its line, its report and the launcher's
// one start of the game, and ends the program with SIGSEGV.
TEST_F(SandboxStartsTest, aHandledFaultEndsTheProgramWithItsSignalAlsoWhereTheHandlingMappedItsAddress)
{
    using test_support::MappedFault;
    for (const auto& [name, fault] : {std::pair{"a freed heap block", MappedFault::FreedHeapBlock},
             std::pair{"an address just unmapped", MappedFault::UnmappedAddress},
             std::pair{"a stack frame too large for its stack", MappedFault::StackFrameTooLarge}}) {
        SCOPED_TRACE(name);
        ChildWorld world;
        world.variables = test_support::faultWhoseAddressTheHandlingMaps(fault);
        (void)runBothToOneHandledSegmentationFault(world);
    }
}

// The signal test crash raises its signal: handled once, with its line and its report, it returns to
// its raiser, which says so and ends the program with 0.
TEST_F(SandboxStartsTest, theSignalTestCrashOfEitherProgramReturnsToItsRaiserAndEndsWithZero)
{
    forgetEarlierRuns();
    const BoundedRun updater = runUpdater({"/updateStrategy=Move", "--launcher-crash-signal"}, {});
    const std::string updaterLines = log("ZELupdater-Move.log");
    const BoundedRun launcher = runLauncher({}, {"--launcher-crash-signal"});
    const std::string launcherLines = log("ZELlauncher.log");
    for (const auto& [run, lines] : {std::pair{updater, updaterLines}, std::pair{launcher, launcherLines}}) {
        EXPECT_FALSE(run.hung) << lines;
        EXPECT_EQ(run.exit.code, std::optional<int>(0)) << "signal " << run.exit.signal << "\n" << lines;
        EXPECT_EQ(occurrences(lines, "]: Crash signal invoked, "), 1U) << lines;
        EXPECT_EQ(occurrences(lines, ", result 0."), 1U) << lines;
    }
    EXPECT_EQ(postMortemReports(), 2U);
}

// Standard error fills up once the crash has begun, and Qt speaks at each turn of the crash report's
// wait, as the web engine may: Qt's own handler would write each message there and block until the
// deadline. The message goes to the log, and the crash's signal ends the process after its handling,
// without the deadline's line.
TEST_F(SandboxStartsTest, aCrashWhoseStandardErrorFillsUpWhileQtSpeaksIsHandledToItsEnd)
{
    ChildWorld world;
    world.variables = test_support::qtMessageDuringTheCrashReportsWait();
    world.standardErrorFullAfter = "caused the crash.";
    forgetEarlierRuns();

    const BoundedRun updater = runUpdater({"/updateStrategy=Move", "--launcher-crash-exception"}, world);
    const std::string updaterLines = log("ZELupdater-Move.log");
    const BoundedRun launcher = runLauncher(world, {"--launcher-crash-exception"});
    const std::string launcherLines = log("ZELlauncher.log");

    for (const auto& [run, lines] : {std::pair{updater, updaterLines}, std::pair{launcher, launcherLines}}) {
        EXPECT_FALSE(run.hung) << lines;
        EXPECT_EQ(run.exit.signal, SIGABRT) << lines;
        EXPECT_EQ(lines.find("The crash handling did not end within"), std::string::npos) << lines;
        EXPECT_NE(lines.find(std::string("]: Qt: ") + test_support::crashQtMessage), std::string::npos) << lines;
    }
    EXPECT_EQ(postMortemReports(), 2U);
}

} // namespace
} // namespace zel::launcher
