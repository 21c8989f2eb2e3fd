/*
 * Runs a mods manager against an installation whose tool follows a small script, and checks what
 * is signalled, logged and left on disk for the ways the tool can end. The fixture points TMPDIR
 * into the installation, so the error logs a deployment writes can be listed. The tests install a
 * script, deploy, pump Qt events until a signal spy counts an outcome, then read the spies, the
 * captured log and the folder. The last test needs no deployment: it runs the mods detector over
 * installations that lack one part or another.
 */
#include "zel/zelmod_handling/ModsManager.h"

#include "zel/zelmod_handling/ModsDetector.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/platform/RecordingDesktopStarter.h"
#include "tests/support/stand_in_programs/LaunchTesting.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace zel::zelmod_handling {
namespace {

using test_support::GameInstallation;
using test_support::processEventsUntil;
using test_support::StandInStart;

std::string contents(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll().toStdString();
}

// A mods manager over an installation whose temporary files go to a folder of the test.
class ModsDeploymentTest : public ::testing::Test {
protected:
    ModsDeploymentTest()
        : m_temporary("TMPDIR", installation.folder().filePath("tmp"))
    {
        // Runs after the members are built, the manager included, so the folder exists before the
        // first deployment but not yet while the manager is constructed.
        std::filesystem::create_directories(installation.folder().filePath("tmp"));
    }

    // Deploys and pumps until the outcome: the failure's exit code, or none for success.
    std::optional<int> deployAndWait()
    {
        // Both counts are taken before deploy(), so an outcome signalled during that very call
        // still ends the wait. With one earlier failure and no success, before is 1 and the wait
        // ends at a total of 2.
        const int failedBefore = failed.count();
        const int before = succeeded.count() + failedBefore;
        manager.deploy();
        EXPECT_TRUE(processEventsUntil([&] { return succeeded.count() + failed.count() > before; }));
        // The clean-up's deferred deletions.
        QCoreApplication::processEvents();
        // Only a failure counted since the call is reported, not one left in the spy. If the wait
        // ends without an outcome this also gives none, but the expectation above has failed by
        // then.
        return failed.count() > failedBefore ? std::optional<int>(failed.last().at(0).toInt()) : std::nullopt;
    }

    // Lists whatever lies in the temporary folder, not just error logs, so a check for an empty
    // list also catches other leftovers. The order of the entries is unspecified.
    [[nodiscard]] std::vector<std::string> errorLogs() const
    {
        std::vector<std::string> logs;
        for (const auto& entry : std::filesystem::directory_iterator(installation.folder().filePath("tmp"))) {
            logs.push_back(entry.path().string());
        }
        return logs;
    }

    // The declaration order matters: the variable needs the installation's folder, and the manager
    // needs the game folder and the desktop starter. Destruction runs backwards, so the spies go
    // before the manager, and the manager before what it was given.
    GameInstallation installation;
    test_support::ScopedEnvironmentVariable m_temporary;
    platform::desktop_start::RecordingDesktopStarter desktop;
    ModsManager manager{QString::fromStdString(installation.gameFolder()), nullptr, &desktop};
    QSignalSpy started{&manager, &ModsManager::deployStarted};
    QSignalSpy progress{&manager, &ModsManager::deployProgress};
    QSignalSpy succeeded{&manager, &ModsManager::deploySucceeded};
    QSignalSpy failed{&manager, &ModsManager::deployFailed};
};

TEST_F(ModsDeploymentTest, theToolGetsItsSixArguments)
{
    installation.installTool({});
    EXPECT_EQ(deployAndWait(), std::nullopt);
    EXPECT_EQ(started.count(), 1);
    const std::string& game = installation.gameFolder();
    EXPECT_EQ(manager.program().toStdString(), installation.toolPath());
    // "-root=" and the game folder are two separate arguments, and so are "-rttiSchemaPath=" and
    // its path. The comparison is textual, so the "bin/.." in the path has to arrive unresolved.
    EXPECT_EQ(test_support::standInStarts(installation.toolPath()),
        (std::vector<StandInStart>{{std::filesystem::current_path().string(),
            {"deploy", "-root=", game, "-rttiSchemaPath=", game + "/tools/zelmod/bin/../metadata.json",
                "-reportProgress"}}}));
}

// Its output pipe and error log are its standard streams; nothing else of the launcher reaches it.
TEST_F(ModsDeploymentTest, theToolIsGivenNoDescriptorOfTheLauncherBesidesItsStandardStreams)
{
    const test_support::InheritableDescriptors held;
    installation.installTool({"err a warning"});
    EXPECT_EQ(deployAndWait(), std::nullopt);
    // One record that is itself empty: the tool ran once and listed no further descriptor. An
    // empty outer list would mean no record at all.
    EXPECT_EQ(test_support::descriptorRecords(test_support::standInDescriptorRecord(installation.toolPath())),
        (std::vector<std::vector<std::string>>{{}}));
}

// How the tool ends decides the signal, and whether its error log stays for the player.
TEST_F(ModsDeploymentTest, theToolsEndDecidesTheOutcomeAndTheErrorLog)
{
    struct Case {
        const char* name;
        std::vector<std::string> script; // empty: no tool at all
        std::optional<int> failure;
        bool logKept;
        std::string logText;
        std::string logLine;
    };
    // An exit code of the tool's own, here 3, is passed on, while a killed tool and one that never
    // started both give -1. The two 1s in the killed line are Qt's CrashExit and Crashed. Without
    // a tool an empty error log still stays behind.
    const std::vector<Case> cases{
        {"success", {"err a warning", "exit 0"}, std::nullopt, false, "", "The deploy command of ZELmod succeeded."},
        {"exit code", {"err broken mod 'armour'", "exit 3"}, 3, true, "broken mod 'armour'\n",
            "The deploy command of ZELmod failed with an exit code 3."},
        {"killed", {"err dying", "kill"}, -1, true, "dying\n",
            "ZELmod deploy command did not exit normally, Qt exit status 1, Qt process error 1."},
        {"no tool", {}, -1, true, "", "Error during ZELmod deploy command, Qt process error 'FailedToStart'."},
    };
    for (const Case& item : cases) {
        // The folder is emptied because exactly one log is expected per failing case, and the tool
        // is removed so that the last case does not run the script of the one before it.
        std::filesystem::remove_all(installation.folder().filePath("tmp"));
        std::filesystem::create_directories(installation.folder().filePath("tmp"));
        std::filesystem::remove(installation.toolPath());
        if (!item.script.empty()) {
            installation.installTool(item.script);
        }
        failed.clear();
        succeeded.clear();
        test_support::DefaultLoggerCapture log;

        EXPECT_EQ(deployAndWait(), item.failure) << item.name;
        // Checked after the extra round of events in deployAndWait(), so a second signal for the
        // same deployment would show up here.
        EXPECT_EQ(succeeded.count() + failed.count(), 1) << item.name;
        EXPECT_TRUE(log.contains(item.logLine)) << item.name;
        const std::vector<std::string> logs = errorLogs();
        // On success the log goes away even though the tool wrote a warning to it, and the manager
        // forgets its path.
        if (!item.logKept) {
            EXPECT_TRUE(logs.empty()) << item.name;
            EXPECT_FALSE(manager.errorLogPath().hasValue()) << item.name;
            continue;
        }
        // Has to stop the test when it fails, because front() on an empty list is undefined.
        ASSERT_EQ(logs.size(), 1U) << item.name;
        EXPECT_NE(logs.front().find("ZELmod Errors - "), std::string::npos) << logs.front();
        EXPECT_EQ(contents(logs.front()), item.logText) << item.name;
        ASSERT_TRUE(manager.errorLogPath().hasValue()) << item.name;
        EXPECT_EQ(manager.errorLogPath().value().text(), logs.front()) << item.name;
    }

    // The last failure's log is what the player can open.
    manager.openErrorLog();
    ASSERT_EQ(desktop.addresses().size(), 1U);
    EXPECT_EQ(desktop.addresses().front(),
        QUrl::fromLocalFile(QString::fromStdString(errorLogs().front())).toString().toStdString());
}

TEST_F(ModsDeploymentTest, progressLinesBecomePercentages)
{
    installation.installTool({"out [DEPLOY] Stage 1/3 - Reading mods", "out unrelated output",
        "out [DEPLOY] Stage 2/8 -   Copying files  \r", "out [DEPLOY] Stage 4/0 - Nothing to do",
        "out [DEPLOY] Stage 99999999999/100 - Overflowing", "out [DEPLOY] Stage 2147483647/2 - Far too far",
        "out  [DEPLOY] Stage 1/2 - Indented",
        // One line in two writes, and a last line without its line feed.
        "part [DEPLOY] Stage 1/", "out 2 - Split", "part [DEPLOY] Stage 3/3 - Done", "exit 0"});
    test_support::DefaultLoggerCapture log;
    EXPECT_EQ(deployAndWait(), std::nullopt);
    std::vector<int> percentages;
    for (const QList<QVariant>& arguments : progress) {
        percentages.push_back(arguments.at(0).toInt());
    }
    // Eight stage lines give five values. 1/3 is cut down to 33 and 2/8 gives 25; a single 50
    // stands for the two 1/2 lines. The closing 100 comes from 3/3, which had no line feed, so the
    // remainder is read as a line too. No value exceeds 100, although one line claims 2147483647
    // of 2.
    EXPECT_EQ(percentages, (std::vector<int>{33, 25, 100, 50, 100}));
    // The phase is logged without the blanks around it and without the carriage return the tool
    // wrote.
    EXPECT_TRUE(log.contains("ZELmod deploy progress phase 'Copying files' (2/8)."));
    // 99999999999 does not fit into a 32-bit int; such a line is logged and must not end the
    // deployment.
    EXPECT_TRUE(log.contains("Failed to get the ZELmod deploy progress position converted."));
}

TEST_F(ModsDeploymentTest, anAbortKillsTheToolAndLeavesNoLogToOpen)
{
    // The error text comes before the progress line, so once progress is seen the tool has already
    // written to its error log. "hang" then keeps it running until the abort.
    installation.installTool({"err half done", "out [DEPLOY] Stage 1/2 - Deploying", "hang"});
    test_support::DefaultLoggerCapture log;

    manager.abortDeploy();
    EXPECT_TRUE(log.contains("Ignoring ZELmod deploy abort request, as it's not in progress."));

    manager.deploy();
    ASSERT_TRUE(processEventsUntil([&] { return progress.count() == 1; }));
    // A second request while the first runs is only logged; the single recorded start further down
    // proves that no second tool was launched.
    manager.deploy();
    EXPECT_TRUE(log.contains("Ignoring ZELmod deploy request, as a deploy is already in progress."));

    manager.abortDeploy();
    ASSERT_TRUE(processEventsUntil([&] { return failed.count() == 1; }));
    // An abort has its own code, -2, apart from the -1 of a tool that died by itself, although Qt
    // reports both as Crashed.
    EXPECT_EQ(failed.last().at(0).toInt(), -2);
    EXPECT_TRUE(log.contains("The ZELmod deploy was aborted, Qt process error 'Crashed'."));
    EXPECT_TRUE(log.contains("ZELmod deployment was aborted."));
    EXPECT_EQ(test_support::standInStarts(installation.toolPath()).size(), 1U);

    QCoreApplication::processEvents();
    EXPECT_TRUE(errorLogs().empty());
    manager.openErrorLog();
    EXPECT_TRUE(desktop.addresses().empty());
    EXPECT_TRUE(log.contains("Cannot open the ZELmod error log as it is not set."));

    // The manager is ready for the next deployment.
    installation.installTool({"exit 0"});
    // The abort is still counted in the spy: failedBefore is 1 here, so only a new failure would
    // be returned.
    EXPECT_EQ(deployAndWait(), std::nullopt);
}

TEST(ModsDetectorTest, modsNeedEntriesInTheModsFolderAndTheTool)
{
    struct Case {
        const char* name;
        bool modsFolder;
        bool mod;
        bool tool;
        bool found;
    };
    for (const Case& item :
        {Case{"mods and tool", true, true, true, true}, Case{"empty mods folder", true, false, true, false},
            Case{"no mods folder", false, false, true, false}, Case{"no tool", true, true, false, false}}) {
        GameInstallation installation;
        if (item.modsFolder) {
            std::filesystem::create_directories(installation.gameFolder() + "/mods");
        }
        if (item.mod) {
            installation.addMod();
        }
        if (item.tool) {
            installation.installTool({});
        }
        ModsDetector detector(QString::fromStdString(installation.gameFolder()), nullptr);
        QSignalSpy found(&detector, &ModsDetector::modsFound);
        QSignalSpy notFound(&detector, &ModsDetector::modsNotFound);
        // Before detect() there is no result at all, which differs from a result of false.
        EXPECT_FALSE(detector.detectionResult().hasValue());
        detector.detect();
        // No events are pumped after detect(), so the signal has to be emitted within the call.
        EXPECT_EQ(found.count(), item.found ? 1 : 0) << item.name;
        EXPECT_EQ(notFound.count(), item.found ? 0 : 1) << item.name;
        EXPECT_EQ(detector.detectionResult(), fundamentals::Optional<bool>(item.found)) << item.name;
    }
}

} // namespace
} // namespace zel::zelmod_handling
