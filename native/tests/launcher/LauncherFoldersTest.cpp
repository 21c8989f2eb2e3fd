// The loopback copy of the launcher started headless on the sample installation, whose game records
// each start, where a folder of its own cannot be used: the runtime folder of its single-instance
// guard, the socket of its hand-over, its configuration folder. It says which folder and why, ends
// as it does when that folder fails, and starts the game at most once, also when it crashes.

#include "zel/single_instance/GlobalMutex.h"

#include "tests/support/allocator_crash/AllocatorCrash.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ProcessWatch.h"
#include "tests/support/common/SampleGameRecord.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/common/TextOccurrences.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zel::launcher {
namespace {

namespace fs = std::filesystem;
using test_support::occurrences;
using namespace std::chrono_literals;
using test_support::BoundedRun;
using test_support::ChildWorld;
using test_support::LoopbackProgram;

// Far above what a run takes (a crash's handling may take its 30 s): only a hang reaches it.
constexpr auto runLimit = 120s;
const std::string launchedLine = "The game was launched under PID ";

class LauncherFoldersTest : public ::testing::Test {
protected:
    [[nodiscard]] fs::path root(const std::string& variable) const { return m_roots.root(variable); }
    [[nodiscard]] fs::path dataFolder() const
    {
        return root("XDG_DATA_HOME") / "Programs" / "Varnholt Zel" / "ZELlauncher";
    }
    [[nodiscard]] fs::path runtimeFolder() const { return root("XDG_RUNTIME_DIR") / "zel"; }
    [[nodiscard]] fs::path configFolder() const { return dataFolder() / "config"; }
    [[nodiscard]] std::string record() const { return m_roots.folder().filePath("game-starts"); }

    // A fresh start: no log, no record, no runtime folder, no configuration.
    void forgetEarlierRuns() const
    {
        fs::remove_all(dataFolder());
        fs::create_directories(dataFolder() / "logs");
        fs::remove(record());
        fs::remove_all(runtimeFolder());
    }

    [[nodiscard]] BoundedRun runLauncher(ChildWorld world, const test_support::ChildLimits& limits = {},
        const std::vector<std::string>& moreArguments = {}) const
    {
        world.variables.emplace_back("QT_QPA_PLATFORM", "offscreen");
        world.variables.emplace_back("ZEL_SAMPLE_GAME_RECORD", record());
        // A run that launches the game quits a second after it, not 30: no test here hands over.
        world.variables.emplace_back("ZEL_HEADLESS_QUIT_DELAY_SECONDS", "1");
        if (::geteuid() == 0) {
            world.variables.emplace_back("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        std::vector<std::string> arguments{"--launcher-game-directory", ZEL_SAMPLE_INSTALLATION, "--launcher-headless"};
        arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
        return test_support::runProgramIn(
            m_launcher.programPath(), arguments, m_launcher.folder(), world, runLimit, limits);
    }

    // Everything the launcher logged; its standard error holds a copy of each line.
    [[nodiscard]] std::string logged() const
    {
        std::string text;
        for (const auto& entry : fs::directory_iterator(dataFolder() / "logs")) {
            text += test_support::fileContent(entry.path());
        }
        return text;
    }

    // The starts the game recorded, once the first came; the launcher's own launch lines say how
    // many there were before it ended.
    [[nodiscard]] std::size_t recordedStarts() const
    {
        return occurrences(test_support::waitForSampleGameStarts(record()), "\n");
    }

    // The bodies of the crash reports the launcher's runs sent so far, in order.
    [[nodiscard]] std::vector<std::string> postMortemReports() const
    {
        std::vector<std::string> reports;
        for (const auto& request : m_server.requests()) {
            if (request.path.ends_with("/events") && request.body.find("post_mortem") != std::string::npos) {
                reports.push_back(request.body);
            }
        }
        return reports;
    }

    static std::vector<std::string> newerThan(const std::vector<std::string>& reports, std::size_t count)
    {
        return {reports.begin() + static_cast<std::ptrdiff_t>(std::min(count, reports.size())), reports.end()};
    }

    test_support::IsolatedFolderRoots m_roots;
    test_support::TestHttpServer m_server;
    const test_support::ScopedEnvironmentVariable m_route = test_support::routeLoopbackProgramsTo(m_server);
    const test_support::LoopbackProgramFolder m_launcher{LoopbackProgram::Launcher};
};

TEST_F(LauncherFoldersTest, aRuntimeFolderThatCannotBeUsedIsNamedAndTheGameStartsOnce)
{
    struct Case {
        std::string name;
        std::function<void()> prepare;
        ChildWorld world;
        std::string reason;
    };
    const fs::path folder = runtimeFolder();
    const std::vector<Case> cases{
        {"a regular file", [&] { std::ofstream(folder) << "not a folder"; }, {}, "Not a directory"},
        {"a link to another folder",
            [&] {
                fs::create_directories(root("XDG_RUNTIME_DIR") / "elsewhere");
                fs::create_symlink(root("XDG_RUNTIME_DIR") / "elsewhere", folder);
            },
            {}, "Not a directory"},
        // Open to others as well, so that making it private fails too.
        {"read-only",
            [&] {
                fs::create_directories(folder);
                ::chmod(folder.c_str(), 0755);
            },
            ChildWorld{{}, {}, {folder.string()}}, "Read-only file system"},
    };
    const bool canMount = test_support::canMountFullFileSystems();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (!each.world.readOnlyFolders.empty() && !canMount) {
            std::cerr << "Skipped '" << each.name << "': this machine lets no process mount a file system.\n";
            continue;
        }
        forgetEarlierRuns();
        fs::remove_all(root("XDG_RUNTIME_DIR") / "elsewhere");
        each.prepare();

        const BoundedRun run = runLauncher(each.world);

        const std::string lines = logged();
        EXPECT_FALSE(run.hung) << lines;
        ASSERT_TRUE(run.exit.code.has_value()) << "ended by signal " << run.exit.signal << ":\n" << lines;
        // What a guard that cannot be made ends with: the emergency launch, then -1.
        EXPECT_EQ(run.exit.code, -1) << lines;
        EXPECT_NE(lines.find("The single-instance lock of ZELlauncher could not be created. " + folder.string() + ": "
                      + each.reason),
            std::string::npos)
            << lines;
        EXPECT_EQ(occurrences(lines, launchedLine), 1U) << lines;
        EXPECT_EQ(recordedStarts(), 1U);
    }
}

// The runtime folder is usable, but the hand-over socket cannot be made at its path: the guard
// cannot serve, which ends the run as a guard that cannot be made does, not as a crash.
TEST_F(LauncherFoldersTest, aHandOverSocketThatCannotBeMadeIsNamedAndTheGameStartsOnce)
{
    struct Case {
        std::string name;
        // Prepares the run; answers the runtime root it is given.
        std::function<fs::path()> prepare;
        std::string reason;
    };
    const std::vector<Case> cases{
        // A local socket names at most 107 bytes: "/zel/ZelLauncherSingleInstance" after a root of 78.
        {"a path longer than a socket can name",
            [&] {
                const std::string base = root("XDG_RUNTIME_DIR").string() + "/";
                const fs::path longRoot = base + std::string(base.size() < 78 ? 78 - base.size() : 1, 'r');
                fs::create_directories(longRoot);
                return longRoot;
            },
            "File name too long"},
        {"a folder in its place",
            [&] {
                fs::create_directories(runtimeFolder() / "ZelLauncherSingleInstance");
                std::ofstream(runtimeFolder() / "ZelLauncherSingleInstance" / "in-the-way") << "in the way";
                fs::permissions(runtimeFolder(), fs::perms::owner_all);
                return root("XDG_RUNTIME_DIR");
            },
            "Is a directory"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        forgetEarlierRuns();
        const fs::path runtimeRoot = each.prepare();
        const std::size_t reportsBefore = postMortemReports().size();

        const BoundedRun run = runLauncher(ChildWorld{{{"XDG_RUNTIME_DIR", runtimeRoot.string()}}, {}, {}});

        const std::string lines = logged();
        EXPECT_FALSE(run.hung) << lines;
        ASSERT_TRUE(run.exit.code.has_value()) << "ended by signal " << run.exit.signal << ":\n" << lines;
        EXPECT_EQ(run.exit.code, -1) << lines;
        const fs::path socket = runtimeRoot / "zel" / "ZelLauncherSingleInstance";
        EXPECT_EQ(occurrences(lines,
                      "The single-instance lock of ZELlauncher could not be created. " + socket.string() + ": "
                          + each.reason),
            1U)
            << lines;
        EXPECT_EQ(occurrences(lines, launchedLine), 1U) << lines;
        EXPECT_EQ(recordedStarts(), 1U);
        // One report: the emergency launch's own of a guard it could not have, not a crash's.
        const std::vector<std::string> reports = newerThan(postMortemReports(), reportsBefore);
        ASSERT_EQ(reports.size(), 1U) << lines;
        EXPECT_NE(reports.front().find("\"failure_reason\":\"The other ZELlauncher instance is not responding to "
                                       "the shutdown request."),
            std::string::npos)
            << reports.front();
    }
}

// A crash after the application was built leaves its headless start pending; the crash report's
// wait runs the event loop, which would start the game a second time.
TEST_F(LauncherFoldersTest, aCrashWhileTheHeadlessStartIsPendingStartsTheGameOnce)
{
    forgetEarlierRuns();
    // Another instance holds the guard and never answers: the launcher waits for it with its
    // application built and its headless start pending, and crashes there.
    const auto held = single_instance::createGlobalMutex("Local\\ZEL_LAUNCHER_LAUNCHER_SINGLE_INSTANCE_MUTEX");
    ChildWorld world{{{"ZEL_SINGLE_INSTANCE_WAIT_SECONDS", "15"}}, {}, {}};
    // Read as it comes: the log file channel may hold the line back until the wait is over.
    world.standardErrorFile = m_roots.folder().filePath("launcher-standard-error");
    BoundedRun run;
    std::thread runner([&] { run = runLauncher(world); });
    const bool waiting = test_support::pollUntil(
        [&] {
            return test_support::fileContent(world.standardErrorFile).find("Another instance is running.")
                != std::string::npos;
        },
        runLimit);
    const std::vector<pid_t> launchers = test_support::childrenOf(::getpid());
    // At the main thread once it waits for the other instance, not while it still writes the line
    // with the logger's lock held, which the crash handling takes as well.
    const bool crashed = waiting && launchers.size() == 1
        && test_support::blocksInFutexWaitSoon(launchers.front(), launchers.front())
        && ::syscall(SYS_tgkill, launchers.front(), launchers.front(), SIGSEGV) == 0;
    runner.join();

    const std::string lines = logged();
    ASSERT_TRUE(crashed) << lines;
    EXPECT_FALSE(run.hung) << lines;
    // How the process ends after a crash is the crash handling's business (a signal sent from
    // outside lets the wait go on to its end, whose emergency launch starts nothing either).
    EXPECT_NE(lines.find("Crash signal invoked, " + std::to_string(SIGSEGV) + "."), std::string::npos) << lines;
    EXPECT_EQ(occurrences(lines, launchedLine), 1U) << lines;
    EXPECT_NE(lines.find("is not started again: the emergency launch has started it."), std::string::npos) << lines;
    // The headless run says that the game was started, not that it could not be.
    EXPECT_NE(lines.find("A headless ZELlauncher whose game the emergency launch of a crash has started ends."),
        std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("whose game could not be started"), std::string::npos) << lines;
    EXPECT_EQ(recordedStarts(), 1U);
}

// The signal test crash's raise frees a block twice: glibc aborts inside the free with its arena's
// lock held, and each allocation of the crash handling waits for that lock.
TEST_F(LauncherFoldersTest, aCrashInsideTheAllocatorEndsTheLauncherWithItsSignalAfterItsFatalLine)
{
    forgetEarlierRuns();
    const BoundedRun run
        = runLauncher(ChildWorld{test_support::allocatorCrashAtRaise(), {}, {}}, {}, {"--launcher-crash-signal"});
    const std::string lines = logged();
    ASSERT_FALSE(run.hung) << lines;
    EXPECT_EQ(run.exit.signal, SIGABRT) << run.standardError;
    EXPECT_NE(run.standardError.find("double free or corruption"), std::string::npos) << run.standardError;
    for (const std::string& text : {run.standardError, lines}) {
        EXPECT_NE(
            text.find("][zel-launcher]: Crash signal invoked, " + std::to_string(SIGABRT) + "."), std::string::npos)
            << text;
        EXPECT_NE(text.find("]: The crash handling did not end within 30 s; the process ends."), std::string::npos)
            << text;
    }
}

TEST_F(LauncherFoldersTest, settingsThatCannotBeSavedAreSaidOnceAndTheRunGoesOn)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "This machine lets no process mount a file system, not even in namespaces of its own.";
    }
    struct Case {
        std::string name;
        ChildWorld world;
        std::string reason;
    };
    const std::string folder = configFolder().string();
    const std::vector<Case> cases{
        {"read-only", ChildWorld{{}, {}, {folder}}, "Read-only file system"},
        {"full", ChildWorld{{}, {folder}, {}}, "No space left on device"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        forgetEarlierRuns();
        fs::create_directories(configFolder());

        const BoundedRun run = runLauncher(each.world);

        const std::string lines = logged();
        EXPECT_FALSE(run.hung) << lines;
        EXPECT_EQ(run.exit.code, 0) << "signal " << run.exit.signal << ":\n" << lines;
        for (const std::string file : {"launcher.ini", "self-update.ini"}) {
            const std::string line
                = "The settings file '" + folder + "/" + file + "' could not be saved. " + each.reason;
            // Once, however many keys the run writes.
            EXPECT_EQ(occurrences(lines, line), 1U) << line << "\n" << lines;
        }
        EXPECT_EQ(occurrences(lines, launchedLine), 1U) << lines;
        EXPECT_EQ(recordedStarts(), 1U);
        EXPECT_TRUE(fs::is_empty(configFolder()));
    }
}

// A user at its process limit: the launcher gets no thread. It says so and ends instead of waiting
// for ever on the report sender's or the network's threads, and no game is started.
TEST_F(LauncherFoldersTest, aLauncherThatGetsNoThreadSaysSoAndEnds)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "A process limit binds a user of its own only when root gives the run to one.";
    }
    forgetEarlierRuns();
    const unsigned user = test_support::freshUserId();
    test_support::handFolderTo(m_roots, user);
    test_support::handFolderTo(m_launcher.folder(), user);

    const BoundedRun run = runLauncher({}, test_support::ChildLimits{{{RLIMIT_NPROC, 1}}, user});

    const std::string lines = logged() + run.standardError;
    EXPECT_FALSE(run.hung) << lines;
    ASSERT_TRUE(run.exit.code.has_value()) << "ended by signal " << run.exit.signal << ":\n" << lines;
    EXPECT_EQ(run.exit.code, -1) << lines;
    EXPECT_NE(lines.find("ZELlauncher cannot start. The thread 'Start-up Check' could not be started. "
                         "Resource temporarily unavailable"),
        std::string::npos)
        << lines;
    EXPECT_EQ(occurrences(lines, launchedLine), 0U) << lines;
    EXPECT_FALSE(fs::exists(record()));
}

} // namespace
} // namespace zel::launcher
