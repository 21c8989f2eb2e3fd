// The door to the settings files and the steps that follow a write: no step waits for another
// writer's lock past the bound, and the programs' own writers never meet in Qt's own wait for it.

#include "zel/settings/SettingsFile.h"

#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/FoundLocks.h"
#include "tests/support/settings_locks/GivenUpWrites.h"
#include "tests/support/settings_locks/LockWaitOnClock.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>

namespace zel::settings {
namespace {

using namespace std::chrono_literals;

// Writes keys "<writer>-<n>" to the settings file, a write asked for after each: exit code 0 once
// every write was written.
const test_support::ProgramEntry writeDistinctKeys{
    "write distinct settings keys", [](const test_support::EntryArguments& arguments) {
        const QString file = QString::fromStdString(arguments.at(0));
        const int count = std::stoi(arguments.at(2));
        int failed = 0;
        for (int index = 0; index < count; ++index) {
            const EndingSettings settings = openSettingsFile(file);
            settings->setValue(QString::fromStdString(arguments.at(1) + "-" + std::to_string(index)), index);
            failed += writeSettingsFile(*settings) ? 0 : 1;
        }
        return failed == 0 ? 0 : 1;
    }};

class SettingsFileTest : public ::testing::Test {
protected:
    [[nodiscard]] std::string settingsFile() const { return m_folder.filePath("launcher.ini"); }
    [[nodiscard]] std::string lockFile() const { return settingsFile() + ".lock"; }

    // A wait whose sleeps move the test's clock to their end at once.
    [[nodiscard]] LockWait waitOnTheTestsClock(std::chrono::milliseconds bound)
    {
        return test_support::lockWaitOn(m_clock, bound);
    }

    const test_support::TemporaryFolder m_folder;
    const std::string m_written = m_folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
    test_support::ManualSteadyClock m_clock;
};

TEST_F(SettingsFileTest, aWriteGivenUpLandsOnlyWithAWriteAskedForOnceTheLockIsGone)
{
    test_support::expectGivenUpWritesLandOnlyWhenAsked({
        [this] { return settingsFile(); },
        "language",
        [this](const QString& value) {
            const EndingSettings settings = openLauncherSettings(QString::fromStdString(m_folder.path()));
            settings->setValue(languageKey, value);
            return saveSettingsFile(*settings);
        },
        [this] { return openLauncherSettings(QString::fromStdString(m_folder.path()))->value(languageKey).toString(); },
        [this] { return saveSettingsFile(*openLauncherSettings(QString::fromStdString(m_folder.path()))); },
    });
}

// Qt counts a value set again to what it was as a change, and its end would write it through its
// own wait for the lock.
TEST_F(SettingsFileTest, anObjectWhoseFileHoldsItsValuesEndsAtOnceBesideALiveWritersLock)
{
    test_support::LockHolder holder(lockFile(), test_support::Holding::Taken);
    ASSERT_TRUE(holder.held());
    const LockWait wait = waitOnTheTestsClock(2s);
    EndingSettings settings(
        new QSettings(QString::fromStdString(settingsFile()), settingsFileFormat()), SettingsEnd{&wait});
    settings->setValue(languageKey, QStringLiteral("de-DE"));
    const auto before = m_clock.now();

    settings.reset();

    EXPECT_EQ(m_clock.now(), before);
    EXPECT_EQ(test_support::valueInFile(settingsFile(), "language"), QStringLiteral("de-DE"));
}

// Another writer of the programs that comes between the judgement of the lock and the write waits
// for the folder's turn, and gives up on it within its own bound, rather than take the lock that
// Qt's own writer would then wait for.
TEST_F(SettingsFileTest, aWriterThatComesBetweenTheJudgementAndTheWriteWaitsForItsTurn)
{
    LockWait wait = waitOnTheTestsClock(2s);
    int other = -1;
    std::string said;
    // The other writer gives up on its turn at once.
    const test_support::ScopedEnvironmentVariable noWait(lockWaitVariable, "0");
    wait.beforeWrite = [&] {
        const test_support::EntryRun run
            = test_support::runEntry("write distinct settings keys", {settingsFile(), "other", "1"});
        other = run.exitCode();
        said = run.standardError;
    };
    const EndingSettings settings = openSettingsFile(QString::fromStdString(settingsFile()));
    settings->setValue(languageKey, QStringLiteral("fr-FR"));

    EXPECT_TRUE(writeSettingsFile(*settings, wait));

    EXPECT_EQ(other, 1) << "the other writer gave up on its turn\n" << said;
    EXPECT_EQ(test_support::valueInFile(settingsFile(), "language"), QStringLiteral("fr-FR"));
    EXPECT_TRUE(writeSettingsFile(*settings, wait)) << "the turn is given back with the write";
}

TEST_F(SettingsFileTest, eightWritersAtOnceEachWriteEveryKeyOfTheirs)
{
    constexpr int writers = 8;
    constexpr int keys = 25;
    std::vector<pid_t> started;
    for (int writer = 0; writer < writers; ++writer) {
        started.push_back(test_support::startEntry(
            "write distinct settings keys", {settingsFile(), "writer" + std::to_string(writer), std::to_string(keys)}));
    }
    for (const pid_t child : started) {
        const auto status = test_support::waitForChild(child, "a writer of distinct keys");
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "a write waited past the bound";
    }
    const auto stored = storedSettings(QString::fromStdString(settingsFile()));
    ASSERT_TRUE(stored.has_value());
    for (int writer = 0; writer < writers; ++writer) {
        for (int index = 0; index < keys; ++index) {
            const QString key = QStringLiteral("writer%1-%2").arg(writer).arg(index);
            EXPECT_EQ(stored->value(key).toInt(), index) << key.toStdString();
        }
    }
}

} // namespace
} // namespace zel::settings
