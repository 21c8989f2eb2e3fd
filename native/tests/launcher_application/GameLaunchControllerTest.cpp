// The initial game's launch controller on its own, with the stand-in program as the game.

#include "zel/launcher_application/GameLaunchController.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/stand_in_programs/LaunchTesting.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>

namespace zel::launcher_application {
namespace {

using configuration::ExecutableDescription;
using test_support::GameInstallation;

// Neither call may let a failure escape: both failures end in the log and in the failure signal,
// which is counted across the two calls.
TEST(GameLaunchControllerTest, failuresToLaunchAreReportedAsFailure)
{
    GameInstallation installation;
    GameLaunchController controller(environment::game_ids::vantor3104,
        QString::fromStdString(installation.gameFolder()), GameInstallation::executables(), {}, nullptr);
    test_support::EmissionCount succeeded;
    QObject::connect(&controller, &GameLaunchController::launchSucceeded, succeeded.counter());
    QSignalSpy failed{&controller, &GameLaunchController::launchFailed};
    test_support::DefaultLoggerCapture log;

    // No executable is registered under 'Deluxe', so the lookup itself fails, and the lookup
    // error's own text has to follow the name in the log.
    controller.launchInitialGame(ExecutableDescription(QStringLiteral("Deluxe")));
    EXPECT_TRUE(log.contains("Failed to launch the initial game 'Deluxe'. invalid map<K, T> key"));
    EXPECT_EQ(failed.count(), 1);

    // With the program file gone, 'default' still passes the lookup and fails one step later, at
    // the start itself, which explains the different message.
    std::filesystem::remove(installation.gamePath());
    controller.launchInitialGame(ExecutableDescription(QStringLiteral("default")));
    EXPECT_TRUE(log.contains("Failed to launch game!"));
    // The spy is not cleared between the launches, so 2 means one signal for each failure.
    EXPECT_EQ(failed.count(), 2);
    EXPECT_EQ(succeeded.count(), 0);
}

} // namespace
} // namespace zel::launcher_application
