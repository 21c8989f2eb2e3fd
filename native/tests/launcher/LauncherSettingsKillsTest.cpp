// The loopback copy of the launcher, headless on the sample installation, killed at each step of
// its writes of launcher.ini; then a next launcher finds, beside what the kill left, an empty lock
// such as a writer killed before it filled its lock leaves. It removes what the kill left, writes
// its settings without waiting for that lock to age, and keeps the settings of the last whole
// write.

#include "zel/settings/LauncherSettings.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/YoungFile.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

} // namespace
} // namespace zel::launcher
