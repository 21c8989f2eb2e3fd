// Runs the real launcher program as a child, installed as the updater installs it: in the
// launcher data folder, beside its CA bundle, on the sample game installation, whose stand-in game
// records every start.

#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/instance/LauncherInstance.h"
#include "zel/launcher_application/ShutdownController.h"
#include "zel/launcher_application/SingleInstanceClient.h"
#include "zel/launcher_application/SingleInstanceServer.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/single_instance/SingleInstanceAddress.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/DebugLevelLogs.h"
#include "tests/support/common/SampleGameRecord.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtRemoteObjects/QRemoteObjectHost>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

namespace zel::launcher {
namespace {

// What a guard that could not be made is named with; never said of one that another holds.
const std::string lockNotCreatedLine = "The single-instance lock of ZELlauncher could not be created.";
// A launcher started as a caller may start it: with a soft descriptor limit below the hard one.
class SoftDescriptorLimitProcess : public QProcess {
public:
    explicit SoftDescriptorLimitProcess(rlim_t soft)
        : m_soft(soft)
    {
    }

protected:
    // In the forked child, right before the exec.
    void setupChildProcess() override
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            limit.rlim_cur = m_soft;
            (void)::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

private:
    rlim_t m_soft;
};

// A launcher started with SIGPIPE and SIGTTOU ignored and SIGPIPE blocked, as a crash's handling
// leaves the first two and a thread may block what it likes: all three survive the exec.
class SignalsSetProcess : public QProcess {
protected:
    // In the forked child, right before the exec.
    void setupChildProcess() override
    {
        (void)std::signal(SIGPIPE, SIG_IGN);
        (void)std::signal(SIGTTOU, SIG_IGN);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        (void)::sigprocmask(SIG_BLOCK, &pipeSignal, nullptr);
    }
};

// The soft and hard descriptor limits of a running process, from its "Max open files" line.
std::pair<std::string, std::string> descriptorLimitsOf(qint64 pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.starts_with("Max open files")) {
            std::istringstream fields(line.substr(std::string_view("Max open files").size()));
            std::pair<std::string, std::string> values;
            fields >> values.first >> values.second;
            return values;
        }
    }
    return {};
}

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
    [[nodiscard]] std::string descriptorRecord() const { return m_folder.path() + "/game-descriptors"; }
    [[nodiscard]] std::string descriptorLimitRecord() const { return m_folder.path() + "/game-descriptor-limit"; }
    [[nodiscard]] std::string signalRecord() const { return m_folder.path() + "/game-signals"; }

    struct Run {
        QProcess::ExitStatus status;
        // The low byte of the exit status, as the updater reads it.
        int code;
    };

    // A launcher left running. A wait in seconds shortens what it gives a running launcher to
    // answer and to exit; a headless quit delay in seconds keeps a headless one longer after its
    // game started.
    std::unique_ptr<QProcess> start(
        const QStringList& arguments, const QString& handOverWait = {}, const QString& headlessQuitDelay = {})
    {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        if (m_softDescriptorLimit) {
            process = std::make_unique<SoftDescriptorLimitProcess>(*m_softDescriptorLimit);
        } else if (m_signalsSet) {
            process = std::make_unique<SignalsSetProcess>();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZEL_SAMPLE_GAME_RECORD"), QString::fromStdString(record()));
        environment.insert(QStringLiteral("ZEL_SAMPLE_GAME_DESCRIPTORS"), QString::fromStdString(descriptorRecord()));
        environment.insert(
            QStringLiteral("ZEL_SAMPLE_GAME_DESCRIPTOR_LIMIT"), QString::fromStdString(descriptorLimitRecord()));
        environment.insert(QStringLiteral("ZEL_SAMPLE_GAME_SIGNALS"), QString::fromStdString(signalRecord()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!handOverWait.isEmpty()) {
            environment.insert(QStringLiteral("ZEL_SINGLE_INSTANCE_WAIT_SECONDS"), handOverWait);
        }
        if (!headlessQuitDelay.isEmpty()) {
            environment.insert(QString::fromUtf8(launcher_application::ShutdownController::headlessQuitDelayVariable),
                headlessQuitDelay);
        }
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program(), arguments);
        EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
        return process;
    }

    static Run finish(QProcess& process)
    {
        if (process.state() != QProcess::NotRunning) {
            EXPECT_TRUE(test_support::waitForFinished(process, "the launcher")) << process.errorString().toStdString();
        }
        return {process.exitStatus(), process.exitCode() & 0xFF};
    }

    Run run(const QStringList& arguments, const QString& handOverWait = {})
    {
        return finish(*start(arguments, handOverWait));
    }

    // Until the launcher holds the guard and its hand-over socket exists; false when it ends or
    // takes longer than any start should.
    [[nodiscard]] static bool waitUntilServing(QProcess& process)
    {
        const QString socket = single_instance::singleInstanceHostUrl().path();
        const auto deadline = std::chrono::steady_clock::now() + test_support::childWaitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (instance::LauncherInstance::instance().isInstanceRunning() && QFileInfo::exists(socket)) {
                return true;
            }
            if (process.waitForFinished(50)) {
                return false;
            }
        }
        return false;
    }

    // What a further launcher does to the one running.
    static void askRunningLauncherToQuit()
    {
        launcher_application::waitForOtherInstanceShutdown(instance::LauncherInstance::instance(),
            single_instance::singleInstanceHostUrl(), fundamentals::processSteadyClock());
    }

    [[nodiscard]] static QStringList headlessStart()
    {
        return {QStringLiteral("--launcher-game-directory=") + sampleInstallation(),
            QStringLiteral("--launcher-headless"), QStringLiteral("-windowed")};
    }

    // The log of the launcher that started while another ran.
    [[nodiscard]] std::string secondLog() const
    {
        for (const QString& file : logFiles()) {
            if (file != QStringLiteral("ZELlauncher.log")) {
                return log(file);
            }
        }
        return {};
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

    // The game's starts, once a detached start has written its line.
    [[nodiscard]] std::string gameStarts() const { return test_support::waitForSampleGameStarts(record()); }

    static QString sampleInstallation() { return QStringLiteral(ZEL_SAMPLE_INSTALLATION); }

    std::unique_ptr<QCoreApplication> m_application;
    test_support::TemporaryFolder m_folder;
    QString m_dataFolder;
    // The soft descriptor limit the launchers are started with; this process's when none.
    std::optional<rlim_t> m_softDescriptorLimit;
    // The launchers are started as SignalsSetProcess starts them.
    bool m_signalsSet = false;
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
    const test_support::DebugLevelLogs debugLines(service_library::vessaEnvironmentFilePath());
    const QString secret = QStringLiteral("correct-horse-battery-staple-0123456789");
    for (const Case& each : {Case{"exception", QStringLiteral("--launcher-crash-exception")},
             Case{"signal", QStringLiteral("--launcher-crash-signal")}}) {
        SCOPED_TRACE(each.name);
        QFile::remove(QString::fromStdString(record()));
        QDir(m_dataFolder + QStringLiteral("/logs")).removeRecursively();
        // How the process ends after a crash is the crash handling's business.
        (void)run({QStringLiteral("--launcher-game-directory"), sampleInstallation(), each.crashSwitch,
            QStringLiteral("-windowed"), QStringLiteral("--launcher-quit-delay"), QStringLiteral("3"),
            QStringLiteral("--launcher-zel-mod=/mods/x"), QStringLiteral("+map"), QStringLiteral("harbour"),
            QStringLiteral("-AUTH_PASSWORD=") + secret});

        // The program, the launcher's own options with their values, the Chromium switches and
        // the blanked mods switch stay behind; the game runs in its own folder and gets its
        // credential whole.
        const std::string expected = (sampleInstallation()
            + QStringLiteral("/bin/x64\t-windowed\t\t+map\tharbour\t-AUTH_PASSWORD=") + secret + QStringLiteral("\n"))
                                         .toStdString();
        EXPECT_EQ(gameStarts(), expected);
        // The game's own launch lines, the credential shortened.
        const std::string lines = log();
        const std::vector<std::string> inOrder{"Requested to launch the game.",
            "Game launching (exec: " + sampleInstallation().toStdString()
                + "/bin/x64/Vantor3104.exe) with arguments: " + "'-windowed', '', '+map', 'harbour', '-AUTH_PASSWORD=",
            "The game was launched under PID "};
        std::size_t position = 0;
        for (const std::string& line : inOrder) {
            position = lines.find(line, position);
            ASSERT_NE(position, std::string::npos) << line << "\n" << lines;
        }
        EXPECT_EQ(lines.find(secret.toStdString()), std::string::npos) << lines;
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
            QStringLiteral("--launcher-fallback=other"), QStringLiteral("-windowed")},
        QStringLiteral("1"));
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
    // The guard is held by another, not one that could not be made.
    EXPECT_EQ(lines.find(lockNotCreatedLine), std::string::npos) << lines;
}

TEST_F(LauncherProgramTest, aSecondLauncherAsksTheFirstToQuitAndTakesOver)
{
    // The first stays until it is asked, however slowly the second starts: it does not quit on its
    // own after its game started.
    const auto first = start(headlessStart(), {}, QString::number(test_support::childWaitLimit.count() * 2));
    ASSERT_TRUE(waitUntilServing(*first));
    const auto second = start(headlessStart());

    const Run firstResult = finish(*first);
    EXPECT_EQ(firstResult.status, QProcess::NormalExit);
    EXPECT_EQ(firstResult.code, 0);
    ASSERT_TRUE(waitUntilServing(*second));
    // The second serves the same request in turn.
    askRunningLauncherToQuit();
    EXPECT_EQ(finish(*second).code, 0);

    const std::string firstLines = log();
    EXPECT_NE(firstLines.find("Received a shutdown command from another instance."), std::string::npos) << firstLines;
    const std::string secondLines = secondLog();
    const std::vector<std::string> inOrder{"Another instance is running.", "Requesting the other instance to shutdown.",
        "The other instance has shutdown, continuing with start-up.",
        "Received a shutdown command from another instance."};
    std::size_t position = 0;
    for (const std::string& line : inOrder) {
        position = secondLines.find(line, position);
        ASSERT_NE(position, std::string::npos) << line << "\n" << secondLines;
    }
}

// The launcher holds its log file open and is given this test's descriptors (a start that keeps
// nothing back); the game it starts gets its standard streams only.
TEST_F(LauncherProgramTest, theGameOfAHeadlessStartIsGivenTheStandardStreamsOnly)
{
    const test_support::InheritableDescriptors held;
    const auto launcher = start(headlessStart());
    ASSERT_TRUE(waitUntilServing(*launcher));
    EXPECT_EQ(test_support::waitForDescriptorRecords(descriptorRecord()), (std::vector<std::vector<std::string>>{{}}))
        << read(descriptorRecord());
    askRunningLauncherToQuit();
    EXPECT_EQ(finish(*launcher).code, 0);
}

// The launcher raises its soft descriptor limit to the hard one for itself; the game it starts
// gets the one the launcher was started with.
TEST_F(LauncherProgramTest, theGameOfAHeadlessStartGetsTheSoftDescriptorLimitTheLauncherWasStartedWith)
{
    m_softDescriptorLimit = test_support::softDescriptorLimitBelowTheHardOne();
    const std::string started = std::to_string(*m_softDescriptorLimit);
    const auto launcher = start(headlessStart());
    ASSERT_TRUE(waitUntilServing(*launcher));
    const auto [soft, hard] = descriptorLimitsOf(launcher->processId());
    EXPECT_EQ(soft, hard);
    EXPECT_NE(soft, started);
    EXPECT_EQ(
        test_support::waitForSoftDescriptorLimitRecords(descriptorLimitRecord()), std::vector<std::string>{started})
        << read(descriptorLimitRecord());
    askRunningLauncherToQuit();
    EXPECT_EQ(finish(*launcher).code, 0);
}

// Started with signals ignored and blocked, the launcher starts the game with every signal at its
// default action and none blocked: its own launch of a headless start, and the emergency launch of
// a crash, while the crash's handling ignores SIGPIPE and SIGTTOU itself.
TEST_F(LauncherProgramTest, theGameStartsWithEverySignalAtItsDefaultWhateverTheLauncherHad)
{
    m_signalsSet = true;
    const std::vector<std::string> clean{test_support::everySignalAtItsDefault};
    {
        const auto launcher = start(headlessStart());
        ASSERT_TRUE(waitUntilServing(*launcher));
        EXPECT_EQ(test_support::waitForRecordLines(signalRecord()), clean) << read(signalRecord());
        askRunningLauncherToQuit();
        EXPECT_EQ(finish(*launcher).code, 0);
    }
    QFile::remove(QString::fromStdString(signalRecord()));
    // How the process ends after a crash is the crash handling's business.
    (void)run({QStringLiteral("--launcher-game-directory"), sampleInstallation(),
        QStringLiteral("--launcher-crash-signal"), QStringLiteral("-windowed")});
    EXPECT_EQ(test_support::waitForRecordLines(signalRecord()), clean) << read(signalRecord());
    EXPECT_NE(log().find("Crash signal invoked, "), std::string::npos) << log();
}

TEST_F(LauncherProgramTest, aLauncherThatDoesNotGoEndsInTheFallbackGameAndMinusOne)
{
    const QStringList arguments{QStringLiteral("--launcher-game-directory=") + sampleInstallation(),
        QStringLiteral("--launcher-headless"), QStringLiteral("--launcher-fallback=other"),
        QStringLiteral("-windowed")};
    const std::string fallbackStart = (sampleInstallation() + QStringLiteral("/bin/x64\t-windowed\n")).toStdString();

    // A launcher whose event loop hangs never answers.
    {
        const auto first = start(headlessStart());
        ASSERT_TRUE(waitUntilServing(*first));
        // Its own start of the game is not what this case looks at.
        EXPECT_FALSE(gameStarts().empty());
        QFile::remove(QString::fromStdString(record()));
        ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGSTOP), 0);

        const Run result = run(arguments, QStringLiteral("2"));

        ASSERT_EQ(::kill(static_cast<pid_t>(first->processId()), SIGCONT), 0);
        EXPECT_EQ(result.status, QProcess::NormalExit);
        EXPECT_EQ(result.code, 255);
        EXPECT_EQ(gameStarts(), fallbackStart);
        EXPECT_NE(
            secondLog().find("Failed to connect to the other running instance, connection state"), std::string::npos)
            << secondLog();
        EXPECT_EQ(secondLog().find(lockNotCreatedLine), std::string::npos) << secondLog();
        // Woken up, it still quits when asked.
        askRunningLauncherToQuit();
        EXPECT_EQ(finish(*first).code, 0);
    }

    // A launcher that takes the request but does not exit: here this test holds the guard and
    // answers while it waits for the child.
    QFile::remove(QString::fromStdString(record()));
    QDir(m_dataFolder + QStringLiteral("/logs")).removeRecursively();
    auto& guard = instance::LauncherInstance::instance();
    auto lockFile = guard.acquire();
    int requests = 0;
    {
        launcher_application::SingleInstanceServer server;
        QRemoteObjectHost host(single_instance::singleInstanceHostUrl());
        ASSERT_TRUE(host.enableRemoting(&server));
        QObject::connect(&server, &launcher_application::SingleInstanceServer::initiateShutdown, [&] { ++requests; });
        const auto second = start(arguments, QStringLiteral("2"));
        QEventLoop loop;
        QObject::connect(
            second.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
        if (second->state() != QProcess::NotRunning) {
            loop.exec();
        }
        const Run result = finish(*second);
        EXPECT_EQ(result.code, 255);
    }
    if (lockFile.hasValue()) {
        lockFile.value().release();
    }
    guard.releaseMutexes();

    EXPECT_EQ(requests, 1);
    EXPECT_EQ(gameStarts(), fallbackStart);
    const std::string lines = log(logFiles().first());
    EXPECT_NE(lines.find("Failed to shutdown the other running instance, connection state"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find(lockNotCreatedLine), std::string::npos) << lines;
}

} // namespace
} // namespace zel::launcher
