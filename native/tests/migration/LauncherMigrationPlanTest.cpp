#include "zel/migration/LauncherMigrationPlan.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/DoorRefusal.h"
#include "zel/data_migration/DataMigration.h"
#include "zel/error_handling/TracedError.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/settings/SettingsLockWait.h"

#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zel::migration {
namespace {

using fundamentals::Version;

std::string contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Every value of an INI file by its full key ("Group/user/game").
using Values = std::map<std::string, std::string>;

Values valuesOf(const std::string& iniPath)
{
    const QSettings settings(QString::fromStdString(iniPath), QSettings::IniFormat);
    Values values;
    for (const QString& key : settings.allKeys()) {
        values[key.toStdString()] = settings.value(key).toString().toStdString();
    }
    return values;
}

const Values originalValues{
    {"language", "pl-PL"},
    {"LoginRewardsUnlocked", "true"},
    {"vhzaActivated", "1"},
    {"EditionsLastPlayed/111/gameA", "exeA1"},
    {"EditionsLastPlayed/111/gameB", "exeB1"},
    {"EditionsLastPlayed/222/gameA", "exeA2"},
    {"EditionsLastPlayed/222/gameB", "exeB2"},
    {"ExecutablesLastPlayed/111/gameA", "older"},
    {"ExecutablesLastPlayed/333/gameC", "keep"},
};

const Values migratedValues{
    {"language", "pl-PL"},
    {"ExecutablesLastPlayed/111/gameA", "exeA1"},
    {"ExecutablesLastPlayed/111/gameB", "exeB1"},
    {"ExecutablesLastPlayed/222/gameA", "exeA2"},
    {"ExecutablesLastPlayed/222/gameB", "exeB2"},
    {"ExecutablesLastPlayed/333/gameC", "keep"},
};

class LauncherMigrationPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logging::setDefaultLoggerName("zel-launcher");
        // The file as the launcher writes it, made once on a path of its own so that Qt's cache
        // of settings files never holds the configuration folder's file.
        const std::string made = m_folder.filePath("made.ini");
        {
            QSettings settings(QString::fromStdString(made), QSettings::IniFormat);
            for (const auto& [key, value] : originalValues) {
                settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
            }
        }
        m_original = contentOf(made);
        writeOriginal();
    }

    void writeOriginal() const
    {
        std::filesystem::remove_all(configuration());
        std::filesystem::remove_all(configuration() + ".old");
        m_folder.writeFile("config/launcher.ini", m_original);
        m_folder.writeFile("config/saves/profile.dat", "profile");
    }

    [[nodiscard]] std::string configuration() const { return m_folder.filePath("config"); }
    [[nodiscard]] std::string settingsFile() const { return configuration() + "/launcher.ini"; }

    test_support::TemporaryFolder m_folder;
    std::string m_original;
};

TEST_F(LauncherMigrationPlanTest, stepsRunByThePreviousVersion)
{
    Values after2120 = originalValues;
    after2120.erase("vhzaActivated");
    struct Case {
        Version previous;
        Values expected;
        bool anyApplies;
    };
    const Case cases[] = {
        {Version{2, 11, 9, 9}, migratedValues, true},
        {Version{2, 12, 0, 0}, after2120, true},
        {Version{2, 20, 0, 0}, originalValues, false},
        {Version{3, 0, 0, 0}, originalValues, false},
    };
    for (const Case& migration : cases) {
        SCOPED_TRACE(fmt::format("{}", migration.previous));
        writeOriginal();
        LauncherMigrationPlan plan{file_system::Path(configuration())};
        EXPECT_EQ(data_migration::anyStepApplies(plan.steps(), migration.previous), migration.anyApplies);
        EXPECT_FALSE(data_migration::anyStepApplies(plan.preDatabaseSteps(), migration.previous));
        data_migration::migrate(migration.previous, plan);
        EXPECT_EQ(valuesOf(settingsFile()), migration.expected);
        EXPECT_EQ(contentOf(configuration() + "/saves/profile.dat"), "profile");
        EXPECT_FALSE(std::filesystem::exists(configuration() + ".old"));
    }
}

TEST_F(LauncherMigrationPlanTest, aSecondRunLeavesTheMigratedFileAsItIs)
{
    LauncherMigrationPlan plan{file_system::Path(configuration())};
    data_migration::migrate(Version{2, 11, 9, 9}, plan);
    const std::string migrated = contentOf(settingsFile());
    data_migration::migrate(Version{2, 11, 9, 9}, plan);
    EXPECT_EQ(contentOf(settingsFile()), migrated);
}

TEST_F(LauncherMigrationPlanTest, aFolderWithoutSettingsGetsNoSettingsFile)
{
    std::filesystem::remove(settingsFile());
    LauncherMigrationPlan plan{file_system::Path(configuration())};
    data_migration::migrate(Version{2, 0, 0, 0}, plan);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(LauncherMigrationPlanTest, thereIsNoDatabaseToUpgrade)
{
    LauncherMigrationPlan plan{file_system::Path(configuration())};
    EXPECT_FALSE(plan.isDatabaseUpgradeNeeded());
    EXPECT_EQ(plan.storagePath(), plan.settingsFolder());
    try {
        plan.upgradeDatabase();
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Not implemented");
    }
}

// A lock beside the settings of a writer that is gone, or held by one that runs; where the tests run
// as root, it is another user's. The dead writer's goes and the migration is done; the live writer's
// fails the first write within the bound (none in this run) with a line naming the lock, and the
// migration stops with its error, the file as it was and the backup in place.
TEST_F(LauncherMigrationPlanTest, aDeadWritersLockGoesAndALiveWritersStopsTheMigrationWithItsBackup)
{
    for (const bool writerRuns : {false, true}) {
        SCOPED_TRACE(writerRuns ? "a writer that runs" : "a writer that is gone");
        // A new run, so that the settings' bound is read from the environment.
        test_support::runInFreshProcess([this, writerRuns] {
            ASSERT_EQ(::setenv(settings::lockWaitVariable, "0", 1), 0);
            const test_support::DefaultLoggerCapture log;
            // The backup goes beside the configuration folder.
            test_support::handOver(m_folder.path());
            const std::string lock = settingsFile() + ".lock";
            std::optional<test_support::LockHolder> holder;
            test_support::placeWritersLock(lock, writerRuns, holder);

            std::string failure;
            EXPECT_TRUE(test_support::checkUnprivileged([&] {
                LauncherMigrationPlan plan{file_system::Path(configuration())};
                try {
                    data_migration::migrate(Version{2, 11, 9, 9}, plan);
                } catch (const error_handling::TracedError& error) {
                    failure = error.message();
                }
                return true;
            }));

            if (writerRuns) {
                EXPECT_EQ(failure, "Failed to write the settings file '" + settingsFile() + "'.");
                EXPECT_TRUE(log.contains("The settings file '" + settingsFile() + "' was not written: its lock '" + lock
                    + "' is still held by another writer after 0 ms."));
                EXPECT_EQ(contentOf(settingsFile()), m_original);
                EXPECT_EQ(contentOf(configuration() + ".old/launcher.ini"), m_original);
                EXPECT_TRUE(std::filesystem::exists(lock));
                return;
            }
            EXPECT_EQ(failure, "");
            EXPECT_TRUE(log.contains("Removed the lock '" + lock + "'"));
            EXPECT_FALSE(std::filesystem::exists(lock));
            EXPECT_EQ(valuesOf(settingsFile()), migratedValues);
            EXPECT_FALSE(std::filesystem::exists(configuration() + ".old"));
        });
    }
}

// Where the settings door refuses launcher.ini, the step stops the migration as a failed write does:
// with its error, the file as it was and the backup in place.
TEST_F(LauncherMigrationPlanTest, whereTheDoorRefusesTheSettingsTheMigrationStopsWithItsBackup)
{
    test_support::runWhereTheDoorRefuses([this] { return settingsFile(); },
        [this] {
            LauncherMigrationPlan plan{file_system::Path(configuration())};
            std::string failure;
            try {
                data_migration::migrate(Version{2, 11, 9, 9}, plan);
            } catch (const error_handling::TracedError& error) {
                failure = error.message();
                EXPECT_NE(error.rootException().find(
                              "Failed performing an operation upon the file '" + settingsFile() + "'."),
                    std::string::npos)
                    << error.rootException();
            }
            EXPECT_EQ(failure, "Failed to open the settings file '" + settingsFile() + "'.");
            EXPECT_EQ(contentOf(settingsFile()), m_original);
            EXPECT_EQ(contentOf(configuration() + ".old/launcher.ini"), m_original);
            EXPECT_EQ(contentOf(configuration() + ".old/saves/profile.dat"), "profile");
        });
}

// The migration, in the traced child, of the configuration folder given.
const test_support::KillOperationEntry killedMigration{
    "migrate from 2.11.9.9", [](const test_support::EntryArguments& configuration) {
        return [configuration = configuration.at(0)] {
            LauncherMigrationPlan plan{file_system::Path(configuration)};
            data_migration::migrate(Version{2, 11, 9, 9}, plan);
        };
    }};

TEST_F(LauncherMigrationPlanTest, aKillAtAnyMomentLosesNoData)
{
    int snapshots = 0;
    // Read through a copy of its own each time, for the same reason as in SetUp.
    const auto snapshot = [&](const std::string& path) {
        const std::string copy = m_folder.filePath("snapshot-" + std::to_string(++snapshots) + ".ini");
        std::filesystem::copy_file(path, copy);
        return valuesOf(copy);
    };
    test_support::KillScenario scenario;
    scenario.prepare = [this] { writeOriginal(); };
    scenario.operation = {"migrate from 2.11.9.9", {configuration()}};
    scenario.check = [&](const test_support::KillRun& run) {
        EXPECT_EQ(contentOf(configuration() + "/saves/profile.dat"), "profile");
        ASSERT_TRUE(std::filesystem::exists(settingsFile()));
        const Values now = snapshot(settingsFile());
        if (run.completed()) {
            EXPECT_EQ(now, migratedValues);
            EXPECT_FALSE(std::filesystem::exists(configuration() + ".old"));
            return;
        }
        // Between steps the file holds the last played entries in one group or the other.
        const std::string group
            = now.contains("EditionsLastPlayed/111/gameA") ? "EditionsLastPlayed/" : "ExecutablesLastPlayed/";
        for (const auto& [entry, value] : std::map<std::string, std::string>{
                 {"111/gameA", "exeA1"}, {"111/gameB", "exeB1"}, {"222/gameA", "exeA2"}, {"222/gameB", "exeB2"}}) {
            EXPECT_EQ(now.at(group + entry), value) << entry;
        }
        EXPECT_EQ(now.at("language"), "pl-PL");
        // Once anything changed, the whole of the previous data waits in the backup until the
        // migration is complete.
        if (now != originalValues && now != migratedValues) {
            EXPECT_EQ(contentOf(configuration() + ".old/launcher.ini"), m_original);
            EXPECT_EQ(contentOf(configuration() + ".old/saves/profile.dat"), "profile");
        }
    };
    EXPECT_GT(test_support::killAtEachSystemCall(scenario), 0U);
}

} // namespace
} // namespace zel::migration
