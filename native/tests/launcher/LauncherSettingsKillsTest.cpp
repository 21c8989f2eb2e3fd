// The loopback copy of the launcher, headless on the sample installation, killed at each step of
// its writes of launcher.ini; then a next launcher finds, beside what the kill left, an empty lock
// such as a writer killed before it filled its lock leaves. It removes what the kill left, writes
// its settings without waiting for that lock to age, and keeps the settings of the last whole
// write. And the launcher run as a user beside a lock of another user (root's, as a launcher run
// once through sudo leaves it): a dead writer's goes, a live writer's fails the write at once (a
// bound of 0) and the run ends as usual.

#include "zel/settings/LauncherSettings.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/common/YoungFile.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"
#include "tests/support/settings_locks/FoundLocks.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <unistd.h>

namespace zel::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BoundedRun;
using test_support::ChildWorld;
using test_support::LoopbackProgram;

// Far above what a run takes: only a hang reaches it.
constexpr auto runLimit = 180s;
const QString preparedInstance = QStringLiteral("6f1f2c1e-2b1c-4d4e-9a53-000000000001");

class LauncherSettingsKillsTest : public ::testing::Test {
protected:
    [[nodiscard]] fs::path configFolder() const
    {
        return fs::path(m_roots.root("XDG_DATA_HOME")) / "Programs" / "Varnholt Zel" / "ZELlauncher" / "config";
    }
    [[nodiscard]] std::string settingsFile() const { return (configFolder() / "launcher.ini").string(); }

    // A launcher that ran before: its settings, and nothing of its runs beside them.
    void prepare() const
    {
        const fs::path data = configFolder().parent_path();
        fs::remove_all(data);
        fs::create_directories(data / "logs");
        fs::remove_all(fs::path(m_roots.root("XDG_RUNTIME_DIR")) / "zel");
        QSettings settings(QString::fromStdString(settingsFile()), QSettings::IniFormat);
        settings.setValue(settings::instanceIdKey, preparedInstance);
        settings.setValue(settings::languageKey, QStringLiteral("de-DE"));
        settings.setValue(settings::variantKey, 1);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

    [[nodiscard]] test_support::EnvironmentChanges environment() const
    {
        test_support::EnvironmentChanges changes{{"QT_QPA_PLATFORM", "offscreen"},
            {"ZEL_HEADLESS_QUIT_DELAY_SECONDS", "1"},
            {"ZEL_SAMPLE_GAME_RECORD", m_roots.folder().filePath("game-starts")}};
        if (::geteuid() == 0) {
            changes.emplace_back("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        return changes;
    }

    [[nodiscard]] std::vector<std::string> arguments() const
    {
        return {"--launcher-game-directory", ZEL_SAMPLE_INSTALLATION, "--launcher-headless"};
    }

    [[nodiscard]] BoundedRun runNextLauncher() const
    {
        ChildWorld world;
        world.variables = environment();
        return test_support::runProgramIn(m_launcher.programPath(), arguments(), m_launcher.folder(), world, runLimit);
    }

    // A launcher that ran before, then one more run in the world given, with the settings' wait
    // bound given: it ends 0 and starts the game once.
    void expectOneGameStartBesideTheLock(ChildWorld world, const std::string& boundSeconds) const
    {
        const std::string record = m_roots.folder().filePath("game-starts");
        world.variables = environment();
        world.variables.emplace_back("ZEL_SETTINGS_LOCK_WAIT_SECONDS", boundSeconds);

        const BoundedRun run
            = test_support::runProgramIn(m_launcher.programPath(), arguments(), m_launcher.folder(), world, runLimit);

        ASSERT_FALSE(run.hung) << "the launcher waited for the lock\n" << logged();
        EXPECT_EQ(run.exit.code, 0) << "signal " << run.exit.signal << "\n" << logged() << run.standardError;
        const std::string starts = test_support::fileContent(record);
        EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 1) << logged();
    }

    // The names in the configuration folder that are the settings file's or start with its name.
    [[nodiscard]] std::vector<std::string> settingsNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(configFolder())) {
            if (const std::string name = entry.path().filename().string(); name.starts_with("launcher.ini")) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Everything the launchers logged; for failure messages.
    [[nodiscard]] std::string logged() const
    {
        std::string text;
        for (const auto& entry : fs::directory_iterator(configFolder().parent_path() / "logs")) {
            text += test_support::fileContent(entry.path());
        }
        return text;
    }

    // The settings a whole write leaves: those of the launcher that ran before, and, once a run
    // has written it, the game it launched.
    void expectWholeSettings(bool gameRecorded) const
    {
        QSettings settings(QString::fromStdString(settingsFile()), QSettings::IniFormat);
        EXPECT_EQ(settings.status(), QSettings::NoError);
        EXPECT_EQ(settings.value(settings::instanceIdKey).toString(), preparedInstance);
        EXPECT_EQ(settings.value(settings::languageKey).toString(), QStringLiteral("de-DE"));
        EXPECT_EQ(settings.value(settings::variantKey).toInt(), 1);
        settings.beginGroup(settings::executablesLastPlayedKey);
        if (gameRecorded) {
            EXPECT_FALSE(settings.allKeys().isEmpty());
        }
    }

    test_support::IsolatedFolderRoots m_roots;
    test_support::TestHttpServer m_server;
    const test_support::ScopedEnvironmentVariable m_route = test_support::routeLoopbackProgramsTo(m_server);
    const test_support::LoopbackProgramFolder m_launcher{LoopbackProgram::Launcher};
};

TEST_F(LauncherSettingsKillsTest, theNextLauncherClearsWhatAKilledWriteLeftAndWaitsForNoDeadLock)
{
    bool stalled = false;
    const test_support::ProgramKillScenario scenario{
        .prepare = [this] { prepare(); },
        .program = m_launcher.programPath(),
        .arguments = arguments(),
        .workingFolder = m_launcher.folder(),
        .check =
            [&](const test_support::KillRun& run) {
                if (stalled) {
                    return;
                }
                if (run.completed()) {
                    expectWholeSettings(true);
                    EXPECT_EQ(settingsNames(), std::vector<std::string>{"launcher.ini"});
                    return;
                }
                {
                    SCOPED_TRACE("as the kill left it");
                    expectWholeSettings(false);
                }
                // Whatever lock the killed writer left, an empty one in its place.
                std::ofstream(settingsFile() + ".lock", std::ios::trunc).flush();
                BoundedRun next;
                {
                    const test_support::YoungFile young(settingsFile() + ".lock");
                    next = runNextLauncher();
                }
                stalled = next.hung;
                ASSERT_FALSE(next.hung) << "the next launcher waited for the dead writer's lock\n" << logged();
                EXPECT_EQ(next.exit.code, 0) << "signal " << next.exit.signal << "\n" << logged();
                expectWholeSettings(true);
                EXPECT_EQ(settingsNames(), std::vector<std::string>{"launcher.ini"}) << logged();
            },
        .runLimit = runLimit,
        .environment = environment(),
        .countedFilesPrefix = settingsFile(),
    };

    const std::size_t killed = test_support::killProgramAtEachSystemCall(scenario, 60);

    // Each write takes the lock, fills the new copy, renames it and gives the lock back.
    EXPECT_GE(killed, 4U);
}

TEST_F(LauncherSettingsKillsTest, aLockOfAnotherUserGoesWhenItsWriterIsGoneAndFailsTheWriteWhileItRuns)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root makes a lock of another user beside the settings of a user.";
    }
    const unsigned user = test_support::freshUserId();
    test_support::handFolderTo(m_launcher.folder(), user);
    for (const bool writerRuns : {false, true}) {
        SCOPED_TRACE(writerRuns ? "a writer that runs" : "a writer that is gone");
        prepare();
        const std::string record = m_roots.folder().filePath("game-starts");
        fs::remove(record);
        test_support::handFolderTo(m_roots, user);
        const std::string lock = settingsFile() + ".lock";
        std::optional<test_support::LockHolder> holder;
        ASSERT_NO_FATAL_FAILURE(test_support::placeWritersLock(lock, writerRuns, holder));
        ChildWorld world;
        world.variables = environment();
        world.variables.emplace_back("ZEL_SETTINGS_LOCK_WAIT_SECONDS", "0");

        const BoundedRun run = test_support::runProgramIn(
            m_launcher.programPath(), arguments(), m_launcher.folder(), world, runLimit, {{}, user});

        ASSERT_FALSE(run.hung) << "the launcher waited for the lock\n" << logged();
        EXPECT_EQ(run.exit.code, 0) << "signal " << run.exit.signal << "\n" << logged();
        // The game started once, as in every run.
        const std::string starts = test_support::fileContent(record);
        EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 1) << logged();
        expectWholeSettings(!writerRuns);
        if (writerRuns) {
            EXPECT_NE(
                logged().find("its lock '" + lock + "' is still held by another writer after 0 ms."), std::string::npos)
                << logged();
            // Its settings object ends without writing, which would wait for the writer.
            EXPECT_NE(logged().find("is left open, as it is, for the rest of the run"), std::string::npos) << logged();
            EXPECT_EQ(settingsNames(), (std::vector<std::string>{"launcher.ini", "launcher.ini.lock"})) << logged();
        } else {
            EXPECT_NE(logged().find("Removed the lock '" + lock + "'"), std::string::npos) << logged();
            EXPECT_EQ(settingsNames(), std::vector<std::string>{"launcher.ini"}) << logged();
        }
    }
}

// The launcher as the first process of a process-id namespace of its own, as in a container, beside
// the filled lock of its settings that the namespace's first process of an earlier run left, killed
// while it wrote them: the lock names this very id and program, and nobody holds it. It goes, the
// game starts once and its launch is recorded in the settings.
TEST_F(LauncherSettingsKillsTest, aLauncherAsTheFirstProcessOfItsOwnNamespaceRemovesTheLockItsKilledPredecessorLeft)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root makes a process-id namespace here.";
    }
    prepare();
    fs::remove(m_roots.folder().filePath("game-starts"));
    const std::string lock = settingsFile() + ".lock";
    test_support::leaveEarlierProcessLock(lock, 1, "ZELlauncher");
    ChildWorld world;
    world.ownProcessIdNamespace = true;

    expectOneGameStartBesideTheLock(world, "0");

    EXPECT_NE(logged().find("Removed the lock '" + lock + "'"), std::string::npos) << logged();
    EXPECT_EQ(logged().find("was not written"), std::string::npos) << logged();
    expectWholeSettings(true);
    EXPECT_EQ(settingsNames(), std::vector<std::string>{"launcher.ini"}) << logged();
}

// A FIFO in the place of the settings' lock, which Qt's lock would open to judge and wait on for
// good: the launcher names it, its writes of the settings fail at once, and the game starts once.
TEST_F(LauncherSettingsKillsTest, aFifoInThePlaceOfTheSettingsLockFailsItsWritesWithALineAndTheGameStarts)
{
    prepare();
    fs::remove(m_roots.folder().filePath("game-starts"));
    const std::string lock = settingsFile() + ".lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);

    expectOneGameStartBesideTheLock({}, "5");

    EXPECT_NE(logged().find("'" + lock + "', in the place of its lock, is not a regular file."), std::string::npos)
        << logged();
    expectWholeSettings(false);
    EXPECT_EQ(settingsNames(), (std::vector<std::string>{"launcher.ini", "launcher.ini.lock"})) << logged();
}

} // namespace
} // namespace zel::launcher
