// Runs the real updater program, installed as the launcher installs it: in the launcher data
// folder, beside its CA bundle.

#include "zel/environment/LauncherEnvironment.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/allocator_crash/AllocatorCrash.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/DebugLevelLogs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

namespace zel::updater {
namespace {

class UpdaterProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dataFolder = environment::launcherDataDirectory();
        QDir(m_dataFolder + QStringLiteral("/logs")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dataFolder + QStringLiteral("/resources")));
        QFile::remove(program());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZEL_UPDATER_PROGRAM), program()));
        QFile bundle(m_dataFolder + QStringLiteral("/resources/certificates.pem"));
        ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    }

    [[nodiscard]] QString program() const { return m_dataFolder + QStringLiteral("/ZELupdater"); }

    // The low byte of the exit status, as the launcher reads it.
    int run(
        const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program(), arguments);
        EXPECT_TRUE(test_support::waitForFinished(process, "the updater")) << process.errorString().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode() & 0xFF;
    }

    [[nodiscard]] std::string log(const std::string& fileName) const
    {
        std::ifstream file(m_dataFolder.toStdString() + "/logs/" + fileName);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    [[nodiscard]] bool hasLog(const std::string& fileName) const
    {
        return QFile::exists(m_dataFolder + QStringLiteral("/logs/") + QString::fromStdString(fileName));
    }

    QString m_dataFolder;
};

TEST_F(UpdaterProgramTest, verificationAnswersZeroWithoutRunningAStrategy)
{
    const test_support::DebugLevelLogs debugLines(service_library::vessaEnvironmentFilePath());
    EXPECT_EQ(run({QStringLiteral("/verify"), QStringLiteral("/updateStrategy=Move")}), 0);
    const std::string lines = log("ZELupdater-Move.log");
    const std::size_t verified = lines.find("Verification successful.");
    EXPECT_NE(verified, std::string::npos) << lines;
    // The key text goes on the way out.
    EXPECT_NE(lines.find("Executing 'Scrubbing the built-in key text.'.", verified), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Started the update runner."), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Updater strategy resolved"), std::string::npos) << lines;
}

TEST_F(UpdaterProgramTest, noQtPluginIsLoaded)
{
    // The dynamic loader names each library it loads; the verification sets up the network access
    // of the problem reports first, as every run does.
    const QString trace = m_dataFolder + QStringLiteral("/loaded");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace);
    ASSERT_EQ(run({QStringLiteral("/verify")}, environment), 0);

    std::string loaded;
    for (const QFileInfo& file : QDir(m_dataFolder).entryInfoList({QStringLiteral("loaded.*")}, QDir::Files)) {
        QFile output(file.filePath());
        ASSERT_TRUE(output.open(QIODevice::ReadOnly));
        loaded += output.readAll().toStdString();
        output.remove();
    }
    ASSERT_NE(loaded.find("libQt5Network.so"), std::string::npos) << "no trace of the loaded libraries";
    EXPECT_EQ(loaded.find("/plugins/"), std::string::npos) << loaded;
}

TEST_F(UpdaterProgramTest, anUnknownStrategyEndsWithInvalidDataInThePlainLogFile)
{
    EXPECT_EQ(run({QStringLiteral("/updateStrategy=Whatever")}), 243);
    EXPECT_FALSE(hasLog("ZELupdater-Whatever.log"));
    const std::string lines = log("ZELupdater.log");
    EXPECT_NE(lines.find("Failure during the update runner. Supplied update strategy is unrecognized: Whatever"),
        std::string::npos)
        << lines;
}

TEST_F(UpdaterProgramTest, exitCodesOfStrategiesThatNeedNoComponentManager)
{
    // The error display has nothing to show in a console program.
    EXPECT_EQ(run({QStringLiteral("/updateStrategy=DisplayError")}), 0);
    EXPECT_TRUE(hasLog("ZELupdater-DisplayError.log"));

    // A component without its path: InvalidParams and no error display.
    EXPECT_EQ(run({QStringLiteral("/updateRedist"), QStringLiteral("/updateStrategy=Move")}), 240);
    EXPECT_EQ(log("ZELupdater-Move.log").find("Re-launching updater"), std::string::npos);

    // "Abandon" cannot be asked for: it is no name a caller may give.
    EXPECT_EQ(run({QStringLiteral("/updateStrategy=Abandon")}), 243);
}

TEST_F(UpdaterProgramTest, everyOptionIsReadAndWrittenBackInNameOrder)
{
    const QStringList arguments{QStringLiteral("/updateStrategy=Prefetch"), QStringLiteral("/updateRedist"),
        QStringLiteral("/updateClient"), QStringLiteral("/clientUpdatePath=/opt/zel"),
        QStringLiteral("/launchViaAutoStart"), QStringLiteral("/redistUpdatePath:/opt/zel/updater"),
        QStringLiteral("/forceUpdate"), QStringLiteral("/previousClientVersion"), QStringLiteral("2.1.0.5"),
        QStringLiteral("/noUpdatePending"), QStringLiteral("/NOELEVATIONREQUIRED"), QStringLiteral("/silent"),
        QStringLiteral("/disableUpdate"), QStringLiteral("/globalRedistUpdatePath=/srv/redist"),
        QStringLiteral("--updater-session-identifier=chain-7")};
    // The built-in manifest host is a reserved name that never answers: the prefetch fails to fetch
    // the updater's manifest and asks for the error display.
    EXPECT_EQ(run(arguments), 238);
    const std::string lines = log("ZELupdater-Prefetch.log");
    EXPECT_NE(lines.find("Performing a Prefetch process with command line options '/clientUpdatePath=/opt/zel "
                         "/disableUpdateMessageBox /forceUpdate /globalRedistUpdatePath=/srv/redist "
                         "/launchViaAutoStart /noElevationRequired /noUpdatePending /previousClientVersion=2.1.0.5 "
                         "/redistUpdatePath=/opt/zel/updater /silent /updateClient /updateRedist "
                         "/updateStrategy=Prefetch'."),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Re-launching updater with DisplayError strategy."), std::string::npos) << lines;
    EXPECT_NE(lines.find("'Prefetch' Updater exited with return code -18 ("), std::string::npos) << lines;
}

TEST_F(UpdaterProgramTest, crashTestsRunWithTheCrashHandlerInstalled)
{
    // The signal test raises a handled signal, which returns to its raiser, and ends with 0.
    EXPECT_EQ(run({QStringLiteral("/updateStrategy=Move"), QStringLiteral("--launcher-crash-signal")}), 0);
    const std::string signalLines = log("ZELupdater-Move.log");
    EXPECT_NE(signalLines.find("Crash signal invoked, "), std::string::npos) << signalLines;
    EXPECT_EQ(signalLines.find("Started the update runner."), std::string::npos) << signalLines;

    // The exception test is handled once, then the process ends by the abort that follows.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program(), {QStringLiteral("--launcher-crash-exception")});
    ASSERT_TRUE(test_support::waitForFinished(process, "the updater")) << process.errorString().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    const std::string exceptionLines = log("ZELupdater.log");
    EXPECT_NE(exceptionLines.find("Triggering an exception crash..."), std::string::npos) << exceptionLines;
    EXPECT_NE(exceptionLines.find("caused the crash."), std::string::npos) << exceptionLines;
}

// The signal test crash's raise frees a block twice: glibc aborts inside the free with its arena's
// lock held, and each allocation of the crash handling waits for that lock.
TEST_F(UpdaterProgramTest, aCrashInsideTheAllocatorEndsTheUpdaterWithItsSignalAfterItsFatalLine)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : test_support::allocatorCrashAtRaise()) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value.value_or("")));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program(), {QStringLiteral("/updateStrategy=Move"), QStringLiteral("--launcher-crash-signal")});
    ASSERT_TRUE(test_support::waitForFinished(process, "the updater")) << process.errorString().toStdString();
    const std::string standardError = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // Qt gives the signal of a crashed process as its exit code.
    EXPECT_EQ(process.exitCode(), SIGABRT) << standardError;
    EXPECT_NE(standardError.find("double free or corruption"), std::string::npos) << standardError;
    for (const std::string& text : {standardError, log("ZELupdater-Move.log")}) {
        EXPECT_NE(
            text.find("][zel-updater]: Crash signal invoked, " + std::to_string(SIGABRT) + "."), std::string::npos)
            << text;
        EXPECT_NE(text.find("]: The crash handling did not end within 30 s; the process ends."), std::string::npos)
            << text;
    }
}

} // namespace
} // namespace zel::updater
