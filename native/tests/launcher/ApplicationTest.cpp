/*
 * Builds the whole launcher application against a sample installation or a temporary one and
 * checks what its command line, configuration and settings lead to. Most tests go through the
 * fixture's build, which keeps the argument copies alive beside the application, and then read the
 * state the constructor left. The refusal test also goes through runLauncherApplication to see the
 * exit code and the log line. The last test alone runs the event loop, and follows a launch
 * through to the record the sample game writes.
 */
#include "zel/launcher/Application.h"

#include "zel/authentication/ZelAccountService.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/launcher/SettingsRefusedError.h"
#include "zel/launcher/StartUp.h"
#include "zel/launcher_application/GameLaunchController.h"
#include "zel/launcher_application/LauncherUpdateScheduler.h"
#include "zel/launcher_application/ShutdownController.h"
#include "zel/launcher_metrics/MetricsManager.h"
#include "zel/settings/LauncherSettings.h"

#include "tests/support/common/ArgumentCopies.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/SampleGameRecord.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/DoorRefusal.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zel::launcher {
namespace {

// A std::string, so that the tests can join it to literals with +.
const std::string sampleInstallation = ZEL_SAMPLE_INSTALLATION;

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The CA bundle beside the running program; an empty one trusts nobody, which no test needs.
        const std::string folder = std::string(ZEL_TEST_PROGRAM_FOLDER) + "/resources";
        // mkpath also succeeds for a folder that exists, so each test can repeat this set-up.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        std::ofstream(folder + "/certificates.pem").flush();
    }

    // Puts the program name before the given arguments, as argv[0]. The copies belong to the
    // fixture because Qt applications keep referring to argc and argv after construction. Each
    // call replaces the copies of the one before, so an earlier application must be destroyed
    // before the next build.
    std::unique_ptr<Application> build(std::vector<std::string> extra)
    {
        std::vector<std::string> arguments{"ZELlauncher"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        m_arguments = std::make_unique<test_support::ArgumentCopies>(std::move(arguments));
        return std::make_unique<Application>(m_arguments->argc(), m_arguments->argv());
    }

    std::unique_ptr<test_support::ArgumentCopies> m_arguments;
};

TEST_F(ApplicationTest, buildsAndTearsDownOnTheSampleInstallation)
{
    {
        // The blocks end the first application before the second is built; Qt allows one
        // application object at a time.
        auto application = build({"--launcher-game-directory=" + sampleInstallation, "--launcher-headless"});
        const QString session = application->sessionIdentifier();
        // With no identifier given, one is generated: 36 characters is the length of a UUID
        // without braces, 32 digits and 4 hyphens.
        EXPECT_EQ(session.size(), 36) << session.toStdString();
        EXPECT_EQ(application->updateScheduler().sessionArgument(), "--updater-session-identifier=" + session);
        EXPECT_EQ(application->shutdownController().quitDelay(), std::chrono::seconds(5));
        EXPECT_EQ(QCoreApplication::applicationName(), "ZELlauncher");
        EXPECT_EQ(QCoreApplication::organizationDomain(), "Varnholt ZEL");
        EXPECT_TRUE(application->usesMakerAccount());
        EXPECT_EQ(application->authenticatorKind(), AuthenticatorKind::Zel);
        ASSERT_NE(application->authenticator(), nullptr);
        EXPECT_EQ(application->authenticatorClientId(), authentication::buildAccountService().clientId);
        // A language is chosen and stored on the first start.
        EXPECT_TRUE(settings::language(application->settings()).hasValue());
        EXPECT_FALSE(QGuiApplication::windowIcon().isNull());

        // A finished update check is remembered, so that the next start does not check at once.
        const auto before
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        // Emitting the signal by hand stands for a finished check, so no update server is needed.
        // The earlier time is cut down to whole seconds, so a stamp taken in the same second still
        // passes.
        emit application->updateScheduler().updateChecked();
        EXPECT_GE(application->settings().value(settings::lastUpdateCheckKey).toLongLong(), before.count());
    }
    {
        // Here the folder follows its option as a separate argument, while the first block joins
        // the two with an equals sign; both forms have to work.
        auto application = build({"--launcher-game-directory", sampleInstallation, "--launcher-session-identifier=s-1",
            "--launcher-quit-delay=0", "--launcher-selenium=118.0.5993.0", "--launcher-fallback=missing"});
        EXPECT_EQ(application->updateScheduler().sessionArgument(), "--updater-session-identifier=s-1");
        EXPECT_EQ(application->shutdownController().quitDelay(), std::chrono::seconds(0));
        EXPECT_EQ(QCoreApplication::applicationName(), "Chrome");
        EXPECT_EQ(QCoreApplication::applicationVersion(), "118.0.5993.0");
        // The fallback asked for, "missing", is not taken over; the name comes out as "default".
        EXPECT_EQ(application->fallbackEditionName().text(), "default");
    }
}

TEST_F(ApplicationTest, aConfigurationThatCannotBeReadLeavesTheConstructor)
{
    const test_support::TemporaryFolder empty;
    // The folder holds no configuration, so the exception has to come out of the constructor
    // instead of leaving a half-built application.
    EXPECT_ANY_THROW((void)build({"--launcher-game-directory=" + empty.path()}));
}

// Without launcher.ini the launcher runs nothing: where the settings door refuses it (changes of
// another thread wait for another writer's lock), the start ends with its line and -1, and the
// object is not built.
TEST_F(ApplicationTest, whereTheDoorRefusesTheSettingsTheStartEndsWithItsLine)
{
    // The first callable creates the configuration folder and returns the path of the settings
    // file to be refused; the second holds the checks made under that refusal.
    test_support::runWhereTheDoorRefuses(
        [] {
            EXPECT_TRUE(QDir().mkpath(environment::launcherConfigDirectory()));
            return (environment::launcherConfigDirectory() + QStringLiteral("/launcher.ini")).toStdString();
        },
        [this] {
            const std::string file = (environment::launcherConfigDirectory() + "/launcher.ini").toStdString();
            EXPECT_THROW(build({"--launcher-game-directory=" + sampleInstallation, "--launcher-headless"}),
                SettingsRefusedError);

            // Capturing starts after the direct build has thrown, so the line found below can only
            // come from runLauncherApplication.
            const test_support::DefaultLoggerCapture log;
            test_support::ArgumentCopies arguments(
                {"ZELlauncher", "--launcher-game-directory=" + sampleInstallation, "--launcher-headless"});
            // Set by the deferred action handed to the call, to show that it runs even when the
            // start fails.
            bool crashHandlingEnded = false;
            EXPECT_EQ(
                runLauncherApplication(arguments.argc(), arguments.argv(),
                    fundamentals::NamedDeferredAction("test", [&crashHandlingEnded] { crashHandlingEnded = true; })),
                -1);
            EXPECT_TRUE(crashHandlingEnded);
            EXPECT_TRUE(log.contains("ZELlauncher cannot start. Its settings cannot be opened. Failed performing an "
                                     "operation upon the file '"
                + file + "'."));
        });
}

TEST_F(ApplicationTest, theAuthenticatorIsChosenByTheInitialGame)
{
    struct Case {
        const char* gameId;
        AuthenticatorKind expected;
    };
    // The identifiers are compared with regard to case: "tallis" gives the legacy kind, "Tallis"
    // does not.
    for (const Case& each : {Case{"tallis", AuthenticatorKind::LegacyNiv},
             Case{"tallisLoneSeer", AuthenticatorKind::LegacyNiv}, Case{"vantor3104", AuthenticatorKind::Zel},
             Case{"grimoval3", AuthenticatorKind::Zel}, Case{"Tallis", AuthenticatorKind::Zel}}) {
        EXPECT_EQ(authenticatorKind(environment::ZelGameId(QString::fromLatin1(each.gameId))), each.expected)
            << each.gameId;
    }

    const test_support::TemporaryFolder installation;
    (void)installation.writeFile("launcher-configuration.json",
        R"({"revision": 3, "gameId": "tallis", "platform": "niv", "fallback": "default",
            "executables": [{"description": "default",
                             "executable": {"directoryPath": "bin", "fileName": "Tallis.exe"}}]})");
    // Must exist before build, since both expected lines are logged while the application is
    // constructed.
    test_support::DefaultLoggerCapture log;
    auto application = build({"--launcher-game-directory=" + installation.path()});
    EXPECT_EQ(application->authenticatorKind(), AuthenticatorKind::LegacyNiv);
    EXPECT_FALSE(application->usesMakerAccount());
    EXPECT_TRUE(log.contains("Using the legacy NIV authenticator."));
    EXPECT_TRUE(log.contains("ZELlauncher launched in: headless=no, VHZLa=no, initial game tallis."));
}

TEST_F(ApplicationTest, aHeadlessStartLaunchesTheFallbackEditionOnTheFirstLoopTurn)
{
    const test_support::TemporaryFolder folder;
    const std::string record = folder.filePath("game-starts");
    // Set before the launch, so that the game process inherits it and knows where to write its
    // record.
    const test_support::ScopedEnvironmentVariable recording("ZEL_SAMPLE_GAME_RECORD", record);

    // The last argument has no launcher prefix and is meant for the game; it turns up again in the
    // record checked at the end.
    auto application = build({"--launcher-game-directory=" + sampleInstallation, "--launcher-headless", "-windowed"});
    // The launch metric stays on this machine.
    application->metricsManager().executor().shutdown();
    std::vector<QString> launched;
    // Connected before the event loop starts, as the launch happens on its first turn. Leaving
    // with 0 here tells a real launch from the timer's 1.
    QObject::connect(&application->gameLaunchController(), &launcher_application::GameLaunchController::launchSucceeded,
        [&](const fundamentals::Optional<configuration::ExecutableDescription>& description) {
            // A launch without a description is stored as an empty string, which then fails the
            // comparison with "default".
            launched.push_back(description.hasValue() ? description.value().text() : QString());
            QCoreApplication::exit(0);
        });
    // Only a bound for a broken start; a passing test leaves on the first turn.
    QTimer::singleShot(std::chrono::seconds(30), [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(launched, std::vector<QString>{"default"});

    // The game is a process of its own and may write after the loop has ended, hence the wait.
    // Exactly one line, a path, a tab and the argument, also shows that it was started only once.
    EXPECT_EQ(test_support::waitForSampleGameStarts(record), sampleInstallation + "/bin/x64\t-windowed\n");
}

} // namespace
} // namespace zel::launcher
