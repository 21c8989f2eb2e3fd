#include "zel/updater/DataMigration.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace zel::updater {
namespace {

using fundamentals::ReturnCode;
using namespace std::chrono_literals;

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

class DataMigrationTest : public ::testing::Test {
protected:
    ReturnCode migrate(const std::string& behaviour, std::chrono::milliseconds finishBound = 5000ms)
    {
        return internals::runDataMigration(
            {ZEL_FAKE_LAUNCHER, m_folder.path(), "--launcher-migrate-data-from=" + behaviour}, 1000ms, finishBound);
    }

    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    test_support::TemporaryFolder m_folder;
};

TEST_F(DataMigrationTest, onlyAMigrationThatExitsWithZeroSucceeds)
{
    EXPECT_EQ(migrate("exit0"), ReturnCode::Successful);
    EXPECT_TRUE(m_log.contains("The data migration was successful."));
    EXPECT_EQ(readFile(m_folder.filePath("migration-call.txt")),
        "--launcher-migrate-data-from=exit0\n"
            + QDir(QString::fromStdString(m_folder.path())).canonicalPath().toStdString() + "\n");

    EXPECT_EQ(migrate("exit1"), ReturnCode::LaunchingMigrationFailed);
    EXPECT_TRUE(m_log.contains("Data migration returned error: 1."));

    EXPECT_EQ(migrate("crash"), ReturnCode::LaunchingMigrationFailed);
    EXPECT_TRUE(m_log.contains("Crash during data migration, process error "));
}

TEST_F(DataMigrationTest, theMigrationIsGivenNoDescriptorOfTheUpdaterBesidesItsStandardStreams)
{
    const test_support::InheritableDescriptors held;
    EXPECT_EQ(migrate("exit0"), ReturnCode::Successful);
    EXPECT_EQ(test_support::descriptorRecords(m_folder.filePath("migration-descriptors.txt")),
        (std::vector<std::vector<std::string>>{{}}));
}

TEST_F(DataMigrationTest, aMigrationStillRunningAtTheBoundIsEndedAndFails)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(migrate("hang", 200ms), ReturnCode::LaunchingMigrationFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(m_log.contains("Data migration did not finish within 200 ms; ending it."));
    EXPECT_FALSE(m_log.contains("The data migration was successful."));
}

TEST_F(DataMigrationTest, aProgramThatCannotStartFails)
{
    EXPECT_EQ(internals::runDataMigration({m_folder.filePath("missing"), m_folder.path(), "--x=y"}, 1000ms, 1000ms),
        ReturnCode::LaunchingMigrationFailed);
    EXPECT_TRUE(m_log.contains("Waiting for data migration failed. "));
    EXPECT_TRUE(m_log.contains(" (code: 0)."));
}

TEST_F(DataMigrationTest, theLauncherOfTheDataFolderGetsThePreviousVersion)
{
    const QString dataFolder = environment::launcherDataDirectory();
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString launcher = dataFolder + QStringLiteral("/ZELlauncher");
    QFile::remove(launcher);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEL_FAKE_LAUNCHER), launcher));

    EXPECT_EQ(
        migrationLauncher(commandline::CmdlineOptions({"/previousClientVersion=exit0"}))(), ReturnCode::Successful);
    EXPECT_EQ(readFile(dataFolder.toStdString() + "/migration-call.txt"),
        "--launcher-migrate-data-from=exit0\n" + QDir(dataFolder).canonicalPath().toStdString() + "\n");

    // Without the option the previous version is 1.1.0.0, which the stand-in answers with 1.
    EXPECT_EQ(migrationLauncher(commandline::CmdlineOptions())(), ReturnCode::LaunchingMigrationFailed);
    EXPECT_TRUE(m_log.contains("--launcher-migrate-data-from=1.1.0.0"));
    QFile::remove(launcher);
}

} // namespace
} // namespace zel::updater
