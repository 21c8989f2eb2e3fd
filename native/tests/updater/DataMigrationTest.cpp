/*
 * Runs the updater's data migration against a fake launcher and checks its return code, log lines
 * and files. The text after --launcher-migrate-data-from= tells the fake how to behave, for
 * example exit0, crash or hang, and it records its call in the folder it is given. Two bounds
 * shape a run, one for the start and one for the finish: passing the first is only logged, while
 * passing the second ends the process and fails the migration. Each fixture test has its own log
 * capture and temporary folder.
 */
#include "zel/updater/DataMigration.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/process_launching/StreamsOnlyProcess.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <time.h>

namespace zel::updater {
namespace {

using fundamentals::ReturnCode;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so a missing record shows up as a failed
// comparison.
std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Stands for a machine too loaded to start a program at once: the child waits before its exec, so
// that its start outlasts a start bound of a few milliseconds by far.
class SlowlyStartingProcess : public process_launching::StreamsOnlyProcess {
protected:
    // Qt calls this in the forked child before the exec, so the delay of 0.4 seconds holds back
    // the program and not the parent.
    void setupChildProcess() override
    {
        StreamsOnlyProcess::setupChildProcess();
        const timespec delay{0, 400'000'000};
        ::nanosleep(&delay, nullptr); // async-signal-safe, as the forked child needs
    }
};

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
    // The recorded folder is in canonical form, so the expected one is resolved too, in case the
    // temporary path contains a symbolic link.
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
    // Must stay alive through the migration, since it holds the descriptors that the child is not
    // to receive.
    const test_support::InheritableDescriptors held;
    EXPECT_EQ(migrate("exit0"), ReturnCode::Successful);
    // One record with an empty list: the migration ran once and found nothing beyond its standard
    // streams. Having no record at all would not be equal.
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

TEST_F(DataMigrationTest, aStartSlowerThanTheStartBoundIsWaitedForWithinTheFinishBound)
{
    const internals::MigrationProcess exitingWithZero{
        ZEL_FAKE_LAUNCHER, m_folder.path(), "--launcher-migrate-data-from=exit0"};
    {
        SlowlyStartingProcess process;
        // The child sleeps 400 ms, well past the start bound of 5 ms and well within the finish
        // bound of 30000 ms.
        EXPECT_EQ(internals::runDataMigration(process, exitingWithZero, 5ms, 30000ms), ReturnCode::Successful);
        EXPECT_TRUE(m_log.contains("The data migration is still starting after 5 ms;"));
        EXPECT_TRUE(m_log.contains("The data migration was successful."));
        EXPECT_FALSE(m_log.contains("Waiting for data migration failed."));
        EXPECT_TRUE(std::filesystem::exists(m_folder.filePath("migration-call.txt"))) << "the migration ran";
    }
    // A start that outlasts the finish bound too ends as a migration that does not finish.
    SlowlyStartingProcess process;
    // Here the bound of 50 ms runs out while the child still sleeps before its exec.
    EXPECT_EQ(internals::runDataMigration(process, exitingWithZero, 5ms, 50ms), ReturnCode::LaunchingMigrationFailed);
    EXPECT_TRUE(m_log.contains("Data migration did not finish within 50 ms; ending it."));
    EXPECT_EQ(process.state(), QProcess::NotRunning);
}

TEST_F(DataMigrationTest, aProgramThatCannotStartFailsAtOnce)
{
    const std::string notExecutable = m_folder.filePath("not-executable");
    // The temporary stream closes at the end of the statement, so the script is complete before
    // its mode is set. Mode 0644 has no execute bit, which makes the exec fail even for root.
    std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(::chmod(notExecutable.c_str(), 0644), 0);
    for (const std::string& program : {m_folder.filePath("missing"), notExecutable}) {
        SCOPED_TRACE(program);
        // A capture per program keeps the lines of the first from satisfying the checks of the
        // second.
        const test_support::DefaultLoggerCapture log{"zel-updater"};
        // Far beyond what a failed start takes: only a wait for the bound would reach it.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(internals::runDataMigration({program, m_folder.path(), "--x=y"}, 60000ms, 60000ms),
            ReturnCode::LaunchingMigrationFailed);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        EXPECT_TRUE(log.contains("Waiting for data migration failed. "));
        EXPECT_TRUE(log.contains(" (code: 0)."));
    }
}

TEST_F(DataMigrationTest, theLauncherOfTheDataFolderGetsThePreviousVersion)
{
    const QString dataFolder = environment::launcherDataDirectory();
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString launcher = dataFolder + QStringLiteral("/ZELlauncher");
    // QFile::copy does not overwrite, so a launcher left here would make the copy fail.
    QFile::remove(launcher);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEL_FAKE_LAUNCHER), launcher));

    // migrationLauncher returns a callable, and the second pair of parentheses runs the migration.
    EXPECT_EQ(
        migrationLauncher(commandline::CmdlineOptions({"/previousClientVersion=exit0"}))(), ReturnCode::Successful);
    EXPECT_EQ(readFile(dataFolder.toStdString() + "/migration-call.txt"),
        "--launcher-migrate-data-from=exit0\n" + QDir(dataFolder).canonicalPath().toStdString() + "\n");

    // Without the option the previous version is 1.1.0.0, which the stand-in answers with 1.
    EXPECT_EQ(migrationLauncher(commandline::CmdlineOptions())(), ReturnCode::LaunchingMigrationFailed);
    EXPECT_TRUE(m_log.contains("--launcher-migrate-data-from=1.1.0.0"));
    // The launcher lies outside the test's temporary folder, so it is removed by hand.
    QFile::remove(launcher);
}

} // namespace
} // namespace zel::updater
