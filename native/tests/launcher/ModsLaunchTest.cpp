// Vantor 3104 with mods as the application wires it: the launch waits for the deployment, and the
// mods switches are kept per user and game.

#include "zel/launcher/InitialGameLaunch.h"

#include "zel/launcher/InitialGameLaunchWiring.h"
#include "zel/launcher_application/GameLaunchController.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/zelmod_handling/ModsDetector.h"
#include "zel/zelmod_handling/ModsManager.h"

#include "tests/launcher/LaunchHub.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/operations/OperationWaiting.h"
#include "tests/support/stand_in_programs/LaunchTesting.h"

#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace zel::launcher {
namespace {

using configuration::ExecutableDescription;
using fundamentals::SupportedPlatform;
using launcher_application::GameLaunchController;
using test_support::EmissionCount;
using test_support::GameInstallation;
using test_support::runOperationsUntil;
using test_support::StandInStart;
using zelmod_handling::ModsDetector;
using zelmod_handling::ModsManager;

class ModsLaunchTest : public ::testing::Test {
protected:
    ModsLaunchTest()
        : m_temporary("TMPDIR", installation.folder().filePath("tmp"))
    {
        // The variable already points to this folder, which has to exist before anything puts
        // temporary files there.
        std::filesystem::create_directories(installation.folder().filePath("tmp"));
        m_settings = settings::openLauncherSettings(QString::fromStdString(installation.folder().filePath("config")));
        // The launch gets plain pointers to members of the fixture, so these have to outlive it.
        // The user is passed as a function and read when asked for, which lets a test switch users
        // midway.
        launch = std::make_unique<InitialGameLaunch>(InitialGameLaunch::Parts{.platform = platform,
                                                         .initialGameId = environment::game_ids::vantor3104,
                                                         .controller = &controller,
                                                         .modsDetector = &detector,
                                                         .modsManager = &manager,
                                                         .executor = &executor,
                                                         .settings = &*m_settings,
                                                         .userIdProvider = [this] { return userId; },
                                                         .isOnSteamDeck = [] { return false; },
                                                         .adjustorFactory = {}},
            nullptr);
        connectInitialGameLaunch(hub,
            InitialGameLaunchPeers{.launch = *launch,
                .controller = controller,
                .modsDetector = detector,
                .modsManager = manager,
                .initialGameId = environment::game_ids::vantor3104});
        QObject::connect(&controller, &GameLaunchController::launchSucceeded, launched.counter());
        QObject::connect(launch.get(), &InitialGameLaunch::launchFailed,
            [this](const SupportedPlatform& failedPlatform, const environment::ZelGameId& game) {
                // Checked on each failure, so a failure reported for another game fails whichever
                // test is running.
                EXPECT_EQ(game, environment::game_ids::vantor3104);
                failedPlatforms.push_back(failedPlatform);
            });
    }

    // Members are destroyed in reverse order, so launch, manager and controller go before the
    // executor. Shutting it down here happens while all of them still exist.
    ~ModsLaunchTest() override { executor.shutdown(); }

    // Tells three cases apart: an empty result means that nothing is stored for this user and
    // game, which differs from a stored false.
    [[nodiscard]] fundamentals::Optional<bool> storedSwitch(std::uint64_t user, const QString& game)
    {
        const auto switches = settings::userGameModsEnabled(*m_settings, user);
        const auto found = switches.find(game);
        return found == switches.end() ? fundamentals::Optional<bool>() : fundamentals::Optional<bool>(found->second);
    }

    // Declared first because the members below take their paths from it while they are
    // initialised.
    GameInstallation installation;
    test_support::ScopedEnvironmentVariable m_temporary;
    const SupportedPlatform platform{"niv"};
    std::uint64_t userId = 7;
    scheduling::OperationExecutor executor{"Application executor", 3};
    settings::EndingSettings m_settings;
    testing::LaunchHub hub;
    // The configured "-windowed" is the base of the arguments; the tests watch "-modded" being
    // added to it or taken away.
    GameLaunchController controller{environment::game_ids::vantor3104,
        QString::fromStdString(installation.gameFolder()), GameInstallation::executables(),
        {QStringLiteral("-windowed")}, nullptr};
    ModsDetector detector{QString::fromStdString(installation.gameFolder()), nullptr};
    ModsManager manager{QString::fromStdString(installation.gameFolder()), nullptr};
    std::unique_ptr<InitialGameLaunch> launch;
    EmissionCount launched;
    // A spy records only from its construction on and needs the manager to exist, so both spies
    // follow it.
    QSignalSpy deployed{&manager, &ModsManager::deploySucceeded};
    QSignalSpy deployFailed{&manager, &ModsManager::deployFailed};
    std::vector<SupportedPlatform> failedPlatforms;
};

TEST_F(ModsLaunchTest, aLaunchWithModsWaitsForTheDeploymentAndHappensOnce)
{
    installation.addMod();
    installation.installTool({"out [DEPLOY] Stage 1/1 - Done", "exit 0"});
    settings::setUserGameModEnabled(*m_settings, userId, environment::game_ids::vantor3104.text(), true);
    detector.detect();
    test_support::DefaultLoggerCapture log;

    launch->onLaunchInitialGame(ExecutableDescription(QStringLiteral("Hollow Pact")));
    EXPECT_TRUE(log.contains("Launching Vn31 delayed after mods deployment."));
    // No operations have been run since the request, so a launch counted here would not have
    // waited for the deployment.
    EXPECT_EQ(launched.count(), 0);
    ASSERT_TRUE(runOperationsUntil(executor, [&] { return launched.count() == 1; }));
    // The edition's path contains a space and still starts as one program. "-modded" follows the
    // configured argument although the test never switches it on at the controller.
    EXPECT_EQ(test_support::waitForStandInStarts(installation.editionPath(), 1),
        (std::vector<StandInStart>{{installation.gameFolder() + "/bin/pact edition", {"-windowed", "-modded"}}}));
    // The remembered edition has to be cleared once launched, or the next deployment would start
    // the game again.
    EXPECT_FALSE(controller.delayedLaunchEdition().hasValue());

    // A deployment later in the run, from the mods switch, launches nothing again.
    launch->onModsEnabledChangeRequested(environment::game_ids::vantor3104, true);
    // The spy has counted since the fixture was built, so the second deployment brings it to 2.
    ASSERT_TRUE(runOperationsUntil(executor, [&] { return deployed.count() == 2; }));
    // Shows that the end of the deployment did ask for the delayed launch and found none, so the
    // unchanged launch count is not just a matter of timing.
    EXPECT_TRUE(log.contains("Requested delayed launch, but no game is set."));
    EXPECT_EQ(launched.count(), 1);
    EXPECT_EQ(test_support::standInStarts(installation.editionPath()).size(), 1U);
    EXPECT_EQ(storedSwitch(userId, environment::game_ids::vantor3104.text()), fundamentals::Optional<bool>(true));
}

TEST_F(ModsLaunchTest, aFailedDeploymentTurnsTheWaitingLaunchIntoAFailure)
{
    installation.addMod();
    installation.installTool({"err no space left", "exit 4"});
    settings::setUserGameModEnabled(*m_settings, userId, environment::game_ids::vantor3104.text(), true);
    detector.detect();
    // Without this, the check below that "-modded" is absent could pass merely because it had
    // never been added.
    controller.setModsEnabled(true);

    launch->onLaunchInitialGame(ExecutableDescription(QStringLiteral("default")));
    ASSERT_TRUE(runOperationsUntil(executor, [&] { return failedPlatforms.size() == 1; }));
    // The first argument of the signal is the tool's exit code, 4 from the script above.
    EXPECT_EQ(deployFailed.last().at(0).toInt(), 4);
    EXPECT_EQ(failedPlatforms.front(), platform);
    EXPECT_FALSE(controller.delayedLaunchEdition().hasValue());
    EXPECT_FALSE(controller.arguments().contains(QStringLiteral("-modded")));
    // The failure also turns the stored switch from true to false, which is why it has to be set
    // again for the second half of the test.
    EXPECT_EQ(storedSwitch(userId, environment::game_ids::vantor3104.text()), fundamentals::Optional<bool>(false));
    EXPECT_EQ(launched.count(), 0);
    EXPECT_TRUE(test_support::standInStarts(installation.gamePath()).empty());

    // Without mods found the switch does not hold the launch back.
    std::filesystem::remove_all(installation.gameFolder() + "/mods");
    // Detection has to run again, since the folder was removed after the first result.
    detector.detect();
    settings::setUserGameModEnabled(*m_settings, userId, environment::game_ids::vantor3104.text(), true);
    launch->onLaunchInitialGame(ExecutableDescription(QStringLiteral("default")));
    // Checked without running any operations: with no mods found, the launch succeeds within the
    // call itself, even with the switch on.
    EXPECT_EQ(launched.count(), 1);
}

TEST_F(ModsLaunchTest, switchesAreKeptPerUserAndGame)
{
    launch->onModsEnabledChangeRequested(environment::game_ids::grimoval3, true);
    // The request names a game other than the initial one and leaves no entry at all, not even
    // false.
    EXPECT_FALSE(storedSwitch(userId, environment::game_ids::grimoval3.text()).hasValue());

    launch->onModsEnabledChangeRequested(environment::game_ids::vantor3104, false);
    // The provider returns user 8 from here on, so the next request belongs to that user.
    userId = 8;
    installation.installTool({"exit 0"});
    launch->onModsEnabledChangeRequested(environment::game_ids::vantor3104, true);
    // Enabling is not stored at the time of the request; the entry for user 8 appears only once
    // the deployment has succeeded.
    EXPECT_FALSE(storedSwitch(8, environment::game_ids::vantor3104.text()).hasValue());
    ASSERT_TRUE(runOperationsUntil(executor, [&] { return deployed.count() == 1; }));

    // User 7 keeps the false from the earlier request, so the entry written for user 8 did not
    // replace it.
    EXPECT_EQ(storedSwitch(7, environment::game_ids::vantor3104.text()), fundamentals::Optional<bool>(false));
    EXPECT_EQ(storedSwitch(8, environment::game_ids::vantor3104.text()), fundamentals::Optional<bool>(true));
    EXPECT_TRUE(controller.arguments().contains(QStringLiteral("-modded")));
}

} // namespace
} // namespace zel::launcher
