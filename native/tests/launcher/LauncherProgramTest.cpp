// Runs the real launcher program as a child, installed as the updater installs it: in the
// launcher data folder, beside its CA bundle, on the sample game installation, whose stand-in game
// records every start.

#include "zel/environment/LauncherEnvironment.h"
#include "zel/instance/LauncherInstance.h"

#include "tests/support/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace zel::launcher {
namespace {

class LauncherProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "launcher_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QCoreApplication>(argc, argv);
        m_dataFolder = environment::launcherDataDirectory();
        QDir(m_dataFolder + QStringLiteral("/logs")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dataFolder + QStringLiteral("/resources")));
        QFile::remove(program());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZEL_LAUNCHER_PROGRAM), program()));
        QFile bundle(m_dataFolder + QStringLiteral("/resources/certificates.pem"));
        ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    }

    void TearDown() override { m_application.reset(); }

    [[nodiscard]] QString program() const { return m_dataFolder + QStringLiteral("/ZELlauncher"); }
    [[nodiscard]] std::string record() const { return m_folder.path() + "/game-starts"; }

    struct Run {
        QProcess::ExitStatus status;
        // The low byte of the exit status, as the updater reads it.
        int code;
    };

    Run run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZEL_SAMPLE_GAME_RECORD"), QString::fromStdString(record()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program(), arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
        return {process.exitStatus(), process.exitCode() & 0xFF};
    }

    [[nodiscard]] static std::string read(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    [[nodiscard]] std::string log(const QString& fileName = QStringLiteral("ZELlauncher.log")) const
    {
        return read((m_dataFolder + QStringLiteral("/logs/") + fileName).toStdString());
    }

    [[nodiscard]] QStringList logFiles() const
    {
        return QDir(m_dataFolder + QStringLiteral("/logs")).entryList(QDir::Files, QDir::Name);
    }

    // The game's starts so far, waiting a little for a detached start to write its line.
    [[nodiscard]] std::string gameStarts() const
    {
        for (int attempt = 0; attempt < 100 && !QFile::exists(QString::fromStdString(record())); ++attempt) {
            QThread::msleep(50);
        }
        return read(record());
    }

    static QString sampleInstallation() { return QStringLiteral(ZEL_SAMPLE_INSTALLATION); }

    std::unique_ptr<QCoreApplication> m_application;
    test_support::TemporaryFolder m_folder;
    QString m_dataFolder;
};

TEST_F(LauncherProgramTest, verificationEndsWithZeroAfterLoggingStarted)
{
    const Run result = run({QStringLiteral("-windowed"), QStringLiteral("--launcher-verify")});
    EXPECT_EQ(result.status, QProcess::NormalExit);
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(log().find("Verification successful."), std::string::npos) << log();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(record())));
}

TEST_F(LauncherProgramTest, migrationWithoutAVersionEndsWithMinusTwo)
{
    for (const QStringList& arguments : {QStringList{QStringLiteral("--launcher-migrate-data-from")},
             QStringList{QStringLiteral("--launcher-migrate-data-from=latest")}}) {
        const Run result = run(arguments);
        EXPECT_EQ(result.status, QProcess::NormalExit);
        EXPECT_EQ(result.code, 254) << arguments.join(' ').toStdString();
    }
    EXPECT_NE(log().find("Cannot migrate data without the version to migrate from."), std::string::npos) << log();
    EXPECT_EQ(run({QStringLiteral("--launcher-migrate-data-from=4.1.0.0")}).code, 0);
}

TEST_F(LauncherProgramTest, aLauncherStartedBesideAnotherWritesItsOwnLog)
{
    auto& guard = instance::LauncherInstance::instance();
    auto lockFile = guard.acquire();
    EXPECT_EQ(run({QStringLiteral("--launcher-verify")}).code, 0);
    if (lockFile.hasValue()) {
        lockFile.value().release();
    }
    guard.releaseMutexes();

    const QStringList files = logFiles();
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ZELlauncher-[0-9]+\\.log$")).match(files.first()).hasMatch())
        << files.first().toStdString();
}

TEST_F(LauncherProgramTest, aCrashInStartUpStartsTheFallbackEditionOnceWithTheGamesArguments)
{
    struct Case {
        const char* name;
        QString crashSwitch;
    };
    for (const Case& each : {Case{"exception", QStringLiteral("--launcher-crash-exception")},
             Case{"signal", QStringLiteral("--launcher-crash-signal")}}) {
        QFile::remove(QString::fromStdString(record()));
        // How the process ends after a crash is the crash handling's business.
        (void)run({QStringLiteral("--launcher-game-directory"), sampleInstallation(), each.crashSwitch,
            QStringLiteral("-windowed"), QStringLiteral("--launcher-quit-delay"), QStringLiteral("3"),
            QStringLiteral("--launcher-zel-mod=/mods/x"), QStringLiteral("+map"), QStringLiteral("harbour")});

        // The program, the launcher's own options with their values, the Chromium switches and
        // the blanked mods switch stay behind; the game runs in its own folder.
        const std::string expected
            = (sampleInstallation() + QStringLiteral("/bin/x64\t-windowed\t\t+map\tharbour\n")).toStdString();
        EXPECT_EQ(gameStarts(), expected) << each.name;
    }
}

TEST_F(LauncherProgramTest, anInstallationWithoutItsConfigurationStartsNothing)
{
    const test_support::TemporaryFolder installation;
    (void)run({QStringLiteral("--launcher-game-directory=") + QString::fromStdString(installation.path())});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(record())));
    const std::string lines = log();
    EXPECT_NE(lines.find("Failed to construct requested object."), std::string::npos) << lines;
    EXPECT_NE(lines.find("Cannot use the game's fallback description without its configuration information."),
        std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("The path to the game's directory is unknown."), std::string::npos) << lines;
}

TEST_F(LauncherProgramTest, aHeldGuardEndsInTheEmergencyLaunchAndMinusOne)
{
    auto& guard = instance::LauncherInstance::instance();
    auto lockFile = guard.acquire();
    const Run result = run(
        {QStringLiteral("--launcher-game-directory=") + sampleInstallation(), QStringLiteral("--launcher-headless"),
            QStringLiteral("--launcher-fallback=other"), QStringLiteral("-windowed")});
    if (lockFile.hasValue()) {
        lockFile.value().release();
    }
    guard.releaseMutexes();

    EXPECT_EQ(result.status, QProcess::NormalExit);
    EXPECT_EQ(result.code, 255);
    EXPECT_EQ(gameStarts(), (sampleInstallation() + QStringLiteral("/bin/x64\t-windowed\n")).toStdString());
    const std::string lines = log(logFiles().first());
    EXPECT_NE(lines.find("Another instance of ZELlauncher is running, and not responding."), std::string::npos)
        << lines;
}

} // namespace
} // namespace zel::launcher
