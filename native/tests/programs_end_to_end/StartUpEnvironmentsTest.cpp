// Both programs (their loopback copies) started as a user's machine may start them: no home, a
// folder name that is not UTF-8, a home or data folder that is a file, read-only or full, a log
// folder that cannot be written. Each run ends within its limit with an exit code, never hangs or
// dies of a signal, names the real reason on standard error or in its log, and changes nothing
// outside the programs' own folders.

#include "tests/support/common/FileContent.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OtherKindsOfFile.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/TextOccurrences.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include <fmt/format.h>

#include <QtCore/QProcess>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace zel::updater {
namespace {

namespace fs = std::filesystem;
using test_support::occurrences;
using namespace std::chrono_literals;
using test_support::BoundedRun;
using test_support::ChildWorld;
using test_support::LoopbackProgram;

// Far above what a run takes (a few seconds at most): only a hang reaches it.
constexpr auto runLimit = 90s;
// The code both programs end with when a folder they need cannot be used.
constexpr int foldersUnusable = -49;
constexpr int failedMovingFiles = -21;
const std::string latin1Name = "caf\xe9";

// Every file and folder below the folder with its content, without the subfolders named.
std::map<std::string, std::string> snapshotOf(const fs::path& folder, const std::vector<fs::path>& skipped)
{
    std::map<std::string, std::string> entries;
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        if (std::find(skipped.begin(), skipped.end(), entry->path()) != skipped.end()) {
            entry.disable_recursion_pending();
            continue;
        }
        const std::string relative = fs::relative(entry->path(), folder).string();
        entries[relative] = entry->is_regular_file() ? test_support::fileContent(entry->path()) : "<folder>";
    }
    return entries;
}

// Whatever the programs logged in the data folder.
std::string logsBelow(const fs::path& folder)
{
    std::string text;
    if (!fs::is_directory(folder)) {
        return text;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Not through a link a test left, which may loop.
        if (fs::is_regular_file(entry.symlink_status()) && entry.path().extension() == ".log") {
            text += test_support::fileContent(entry.path());
        }
    }
    return text;
}

// The system and POCO word the same reason in different cases ("Not a directory", "not a directory").
bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    const auto lower = [](std::string value) {
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        return value;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

class StartUpEnvironmentsTest : public ::testing::Test {
protected:
    [[nodiscard]] fs::path root(const std::string& variable) const { return m_roots.root(variable); }
    [[nodiscard]] fs::path dataFolder() const
    {
        return root("XDG_DATA_HOME") / "Programs" / "Varnholt Zel" / "ZELlauncher";
    }

    [[nodiscard]] std::vector<std::string> updaterArguments(const std::string& strategy) const
    {
        const std::string& installed = m_updater.folder();
        return {"--updater-session-identifier=environments", "/clientUpdatePath=" + installed, "/noElevationRequired",
            "/previousClientVersion=1.0.0.0", "/redistUpdatePath=" + installed, "/updateClient", "/updateRedist",
            "/updateStrategy=" + strategy};
    }

    [[nodiscard]] BoundedRun runUpdater(
        const std::string& strategy, ChildWorld world, const test_support::ChildLimits& limits = {}) const
    {
        return test_support::runProgramIn(
            m_updater.programPath(), updaterArguments(strategy), m_updater.folder(), world, runLimit, limits);
    }

    [[nodiscard]] BoundedRun runLauncher(ChildWorld world, const test_support::ChildLimits& limits = {}) const
    {
        world.variables.emplace_back("QT_QPA_PLATFORM", "offscreen");
        if (::geteuid() == 0) {
            world.variables.emplace_back("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        return test_support::runProgramIn(m_launcher.programPath(),
            {"--launcher-game-directory", ZEL_SAMPLE_INSTALLATION, "--launcher-headless"}, m_launcher.folder(), world,
            runLimit, limits);
    }

    // Each program after its killed start's lock file was left holding the text (an id the system has
    // handed on since), in the world given and run as the user given: the file is stale, and the
    // program runs as the only instance, without the updater's refusal or the launcher's wait for a
    // hand-over, and gives the lock back at its end.
    void expectEachProgramTakesOverALockHolding(
        const std::string& text, ChildWorld world, std::optional<unsigned> user = std::nullopt)
    {
        world.variables.emplace_back("ZEL_HEADLESS_QUIT_DELAY_SECONDS", "1");
        fs::remove_all(dataFolder());
        fs::create_directories(dataFolder() / "logs");
        const auto leaveLock = [this, &text](const std::string& program) {
            const fs::path lock = dataFolder() / "locks" / (program + ".lock");
            fs::create_directories(lock.parent_path());
            std::ofstream(lock) << text;
            return lock;
        };
        const fs::path updaterLock = leaveLock("ZELupdater");
        const fs::path launcherLock = leaveLock("ZELlauncher");
        if (user.has_value()) {
            test_support::handFolderTo(m_roots, *user);
        }
        const test_support::ChildLimits limits{{}, user};
        struct Run {
            std::string name;
            std::function<BoundedRun()> run;
            fs::path lock;
            std::string refusal;
        };
        const std::vector<Run> runs{
            {"updater", [&] { return runUpdater("Move", world, limits); }, updaterLock, "Could not lock process."},
            {"launcher", [&] { return runLauncher(world, limits); }, launcherLock, "Another instance is running."},
        };
        for (const Run& each : runs) {
            SCOPED_TRACE(each.name);
            const BoundedRun run = each.run();
            const std::string said = run.standardError + logsBelow(dataFolder());
            EXPECT_FALSE(run.hung) << said;
            EXPECT_TRUE(run.exit.code.has_value()) << said;
            EXPECT_EQ(said.find(each.refusal), std::string::npos) << said;
            EXPECT_EQ(said.find("Failed to check if lock file"), std::string::npos) << said;
            EXPECT_FALSE(fs::exists(each.lock)) << said;
        }
    }

    test_support::IsolatedFolderRoots m_roots;
    test_support::TestHttpServer m_server;
    const test_support::ScopedEnvironmentVariable m_route = test_support::routeLoopbackProgramsTo(m_server);
    const test_support::LoopbackProgramFolder m_updater{LoopbackProgram::Updater};
    const test_support::LoopbackProgramFolder m_launcher{LoopbackProgram::Launcher};
};

TEST_F(StartUpEnvironmentsTest, eachProgramEndsWithItsReasonAndChangesNothingBeyondItsFolders)
{
    const bool canMount = test_support::canMountFullFileSystems();
    using Variable = std::pair<std::string, std::optional<std::string>>;
    const auto set = [](const std::string& name, const fs::path& value) { return Variable{name, value.string()}; };
    const auto unset = [](const std::string& name) { return Variable{name, std::nullopt}; };
    const auto withVariables = [](std::vector<Variable> variables) { return ChildWorld{std::move(variables), {}, {}}; };
    const auto full = [](const fs::path& folder) { return ChildWorld{{}, {folder.string()}, {}}; };
    const auto readOnly = [](const fs::path& folder) { return ChildWorld{{}, {}, {folder.string()}}; };
    const fs::path aFile = root("HOME") / "a-file";
    std::ofstream(aFile) << "not a folder";
    // Joined here: the temporary folder's own joining goes through Qt, which would make the name UTF-8.
    const fs::path latin1Folder = fs::path(m_roots.folder().path()) / latin1Name;
    fs::create_directories(latin1Folder);

    struct Environment {
        std::string name;
        ChildWorld world;
        // What standard error or the log names, for the updater and for the launcher.
        std::string updaterReason;
        std::string launcherReason;
        // The code of both, where the folders themselves are refused.
        std::optional<int> refusedWith;
        // The Move's code, where it is known: a folder it cannot use is a disk failure.
        std::optional<int> moveCode = std::nullopt;
    };
    const std::string cannotStart = " cannot start. ";
    const std::string lockNotCreated = "The single-instance lock of ZELlauncher could not be created. ";
    const std::vector<Environment> environments{
        {"HOME unset",
            withVariables({unset("HOME"), unset("XDG_DATA_HOME"), unset("XDG_CONFIG_HOME"), unset("XDG_DOWNLOAD_DIR")}),
            "ZELupdater cannot start. The launcher's data folder cannot be used. The local application data folder "
            "is unknown",
            "ZELlauncher cannot start. The launcher's data folder cannot be used.", foldersUnusable},
        {"a data folder that is not UTF-8", withVariables({set("XDG_DATA_HOME", latin1Folder)}),
            "' is not UTF-8, so the", "' is not UTF-8, so the", foldersUnusable},
        {"a common folder that is not UTF-8", withVariables({set("ALLUSERSPROFILE", latin1Folder)}),
            "ZELupdater cannot start. The common application data folder cannot be used.",
            "ZELlauncher cannot start. The common application data folder cannot be used.", foldersUnusable},
        // Named through the home folder: what counts is the path it stands for.
        {"a common folder through $HOME that is not UTF-8",
            withVariables({set("HOME", latin1Folder), Variable{"ALLUSERSPROFILE", "$HOME/common"}}),
            "ZELupdater cannot start. The common application data folder cannot be used.",
            "ZELlauncher cannot start. The common application data folder cannot be used.", foldersUnusable},
        {"a common folder through ~/ that is not UTF-8",
            withVariables({set("HOME", latin1Folder), Variable{"ALLUSERSPROFILE", "~/common"}}),
            "ZELupdater cannot start. The common application data folder cannot be used.",
            "ZELlauncher cannot start. The common application data folder cannot be used.", foldersUnusable},
        {"a home that is a file", withVariables({set("HOME", aFile), unset("XDG_DATA_HOME")}), "Not a directory",
            lockNotCreated + "Not a directory", std::nullopt, failedMovingFiles},
        {"a data folder that is a file", withVariables({set("XDG_DATA_HOME", aFile)}), "Not a directory",
            lockNotCreated + "Not a directory", std::nullopt, failedMovingFiles},
        {"a read-only data folder", readOnly(root("XDG_DATA_HOME")), "read-only",
            lockNotCreated + "Read-only file system", std::nullopt},
        {"a full data folder", full(root("XDG_DATA_HOME")), "No space left on device",
            lockNotCreated + "No space left on device", std::nullopt},
        {"a read-only log folder", readOnly(dataFolder() / "logs"),
            "Logger Exception: ", "Logger Exception: ", std::nullopt},
    };

    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.name);
        const bool needsMounts = !environment.world.fullFolders.empty() || !environment.world.readOnlyFolders.empty();
        if (needsMounts && !canMount) {
            std::cerr << "Skipped '" << environment.name << "': this machine lets no process mount a file system.\n";
            continue;
        }
        fs::remove_all(dataFolder());
        fs::create_directories(dataFolder() / "logs");
        const std::vector<fs::path> ownFolders{dataFolder(), root("XDG_RUNTIME_DIR")};
        const auto before = snapshotOf(m_roots.folder().path(), ownFolders);
        const auto dataBefore = snapshotOf(dataFolder(), {});

        std::vector<std::pair<std::string, BoundedRun>> runs;
        for (const std::string strategy : {"BackgroundPrefetch", "BackgroundNormal", "Ready", "Move"}) {
            runs.emplace_back("updater " + strategy, runUpdater(strategy, environment.world));
        }
        runs.emplace_back("launcher", runLauncher(environment.world));

        for (const auto& [name, run] : runs) {
            SCOPED_TRACE(name);
            const bool isLauncher = name == "launcher";
            const std::string said = run.standardError + logsBelow(dataFolder());
            EXPECT_FALSE(run.hung) << said;
            ASSERT_TRUE(run.exit.code.has_value()) << "ended by signal " << run.exit.signal << ":\n" << said;
            EXPECT_TRUE(containsIgnoringCase(said, isLauncher ? environment.launcherReason : environment.updaterReason))
                << said;
            if (environment.refusedWith.has_value()) {
                EXPECT_EQ(run.exit.code, environment.refusedWith);
                EXPECT_NE(run.standardError.find(cannotStart), std::string::npos);
            }
            if (name == "updater Move" && environment.moveCode.has_value()) {
                EXPECT_EQ(run.exit.code, environment.moveCode) << said;
            }
            // A log file that cannot be written is reported once, and the lines still reach the console.
            EXPECT_LE(occurrences(run.standardError, "Logger Exception: "), 1U) << run.standardError;
            if (environment.name == "a read-only log folder") {
                EXPECT_NE(run.standardError.find("]: Log started. Application version: "), std::string::npos)
                    << run.standardError;
            }
        }
        EXPECT_EQ(snapshotOf(m_roots.folder().path(), ownFolders), before);
        if (environment.refusedWith.has_value()) {
            EXPECT_EQ(snapshotOf(dataFolder(), {}), dataBefore);
        }
    }
}

// Each program as the first process of a process-id namespace of its own, as in a container, after
// an earlier start there was killed (kill -9): its single-instance lock file names process 1, this
// very id, and is older than the new start. It is a predecessor's: the program runs as the only
// instance, and never takes the file for another instance's.
TEST_F(StartUpEnvironmentsTest, eachProgramAsTheFirstProcessOfItsNamespaceAfterAKilledStartRunsAsTheOnlyInstance)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root makes a process-id namespace here.";
    }
    ChildWorld world;
    world.ownProcessIdNamespace = true;
    // The headless launcher's quit after the game's start, which this test does not look at.
    world.variables = {{"ZEL_HEADLESS_QUIT_DELAY_SECONDS", "1"}};
    // As the killed start left it: its id, written when it started a little while ago.
    const auto leaveKilledStartsLock = [this](const std::string& program) {
        const fs::path lock = dataFolder() / "locks" / (program + ".lock");
        fs::create_directories(lock.parent_path());
        std::ofstream(lock) << "1";
        fs::last_write_time(lock, fs::last_write_time(lock) - 10s);
        return lock;
    };
    fs::remove_all(dataFolder());
    fs::create_directories(dataFolder() / "logs");

    // Neither the refusal's code nor its line, and the lock given back at the end.
    const auto expectTheOnlyInstance
        = [this](const BoundedRun& run, const fs::path& lock, int refusedWith, const std::string& refusal) {
              const std::string said = run.standardError + logsBelow(dataFolder());
              EXPECT_FALSE(run.hung) << said;
              EXPECT_TRUE(run.exit.code.has_value()) << said;
              EXPECT_NE(run.exit.code, refusedWith) << said;
              EXPECT_EQ(said.find(refusal), std::string::npos) << said;
              EXPECT_FALSE(fs::exists(lock)) << said;
          };

    const fs::path updaterLock = leaveKilledStartsLock("ZELupdater");
    // The Move takes the updater's guard before anything else.
    expectTheOnlyInstance(runUpdater("Move", world), updaterLock, 239, "Could not lock process.");
    const fs::path launcherLock = leaveKilledStartsLock("ZELlauncher");
    expectTheOnlyInstance(runLauncher(world), launcherLock, 255, "Another instance of ZELlauncher is running");
}

// Each program after a reboot, where the id in its killed start's lock file now names a thread of the
// kernel (no program link, an empty command line): the file is stale, also with the white space a
// reader skips.
TEST_F(StartUpEnvironmentsTest, eachProgramTakesOverALockNamingAThreadOfTheKernel)
{
    const pid_t thread = test_support::aKernelThread();
    if (thread == 0) {
        GTEST_SKIP() << "This process-id namespace shows no thread of the kernel.";
    }
    expectEachProgramTakesOverALockHolding(" " + std::to_string(thread), {});
}

// Each program run by a user under a /proc mounted with hidepid (as hardened systems and some
// container hosts mount it), where the id in its killed start's lock file now names a process that
// user can neither see nor signal: process 1, a thread of the kernel, a daemon of another user. The
// lock lies in the user's own folder, so the file is stale.
TEST_F(StartUpEnvironmentsTest, eachProgramUnderAProcThatHidesOtherUsersTakesOverALockNamingAProcessItCannotSee)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root mounts /proc anew and runs a program as another user.";
    }
    const unsigned user = test_support::freshUserId();
    test_support::handFolderTo(m_updater.folder(), user);
    test_support::handFolderTo(m_launcher.folder(), user);
    QProcess daemon;
    daemon.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(daemon.waitForStarted());
    std::vector<std::pair<std::string, pid_t>> owners{
        {"process 1", 1}, {"a daemon of another user", static_cast<pid_t>(daemon.processId())}};
    if (const pid_t thread = test_support::aKernelThread(); thread != 0) {
        owners.emplace_back("a thread of the kernel", thread);
    }
    for (const int hidepid : {1, 2}) {
        for (const auto& [name, process] : owners) {
            SCOPED_TRACE(name + ", hidepid=" + std::to_string(hidepid));
            ChildWorld world;
            world.procHidingOtherUsers = hidepid;
            expectEachProgramTakesOverALockHolding(std::to_string(process), world, user);
        }
    }
    daemon.kill();
    daemon.waitForFinished();
}

// Something that is not a regular file where a mutex's file or a lock file goes, or that is not a
// socket where the hand-over socket goes: each program names the place and ends as it does when its
// guard cannot be made, at once; a named pipe never holds it, and a link (of every form) is never
// followed nor removed.
TEST_F(StartUpEnvironmentsTest, eachProgramNamesAnotherKindOfFileInAPlaceOfItsGuardAndEnds)
{
    const fs::path runtime = root("XDG_RUNTIME_DIR") / "zel";
    const fs::path locks = dataFolder() / "locks";
    struct Place {
        std::string program;
        fs::path path;
        std::vector<test_support::OtherKindOfFile> kinds;
    };
    const std::vector<Place> places{
        {"ZELupdater", runtime / "ZEL_LAUNCHER_UPDATER_SINGLE_INSTANCE_MUTEX", test_support::notRegularFiles()},
        {"ZELlauncher", runtime / "ZEL_LAUNCHER_LAUNCHER_SINGLE_INSTANCE_MUTEX", test_support::notRegularFiles()},
        {"ZELupdater", locks / "ZELupdater.lock", test_support::notRegularFiles()},
        {"ZELlauncher", locks / "ZELlauncher.lock", test_support::notRegularFiles()},
        {"ZELlauncher", runtime / "ZelLauncherSingleInstance", test_support::notSockets()},
    };
    for (const Place& place : places) {
        for (const test_support::OtherKindOfFile& kind : place.kinds) {
            SCOPED_TRACE(place.path.string() + ": " + kind.name);
            fs::remove_all(dataFolder());
            fs::remove_all(runtime);
            fs::create_directories(dataFolder() / "logs");
            fs::create_directories(locks);
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            kind.make(place.path.string());
            const std::string before = test_support::whatIsAt(place.path.string());
            const bool isLauncher = place.program == "ZELlauncher";

            const BoundedRun run = isLauncher ? runLauncher({}) : runUpdater("Move", {});

            const std::string said = run.standardError + logsBelow(dataFolder());
            EXPECT_FALSE(run.hung) << said;
            ASSERT_TRUE(run.exit.code.has_value()) << "ended by signal " << run.exit.signal << ":\n" << said;
            EXPECT_EQ(run.exit.code, isLauncher ? -1 : failedMovingFiles) << said;
            const std::string line = isLauncher ? "The single-instance lock of ZELlauncher could not be created. "
                                                : "Could not create the lock of the Updater process. ";
            EXPECT_NE(said.find(line + place.path.string() + ": "), std::string::npos) << said;
            EXPECT_EQ(test_support::whatIsAt(place.path.string()), before) << said;
        }
    }
}

} // namespace
} // namespace zel::updater
