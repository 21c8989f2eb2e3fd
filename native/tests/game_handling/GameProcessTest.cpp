// The game started as a process of its own, with the stand-in program as the game.

#include "zel/game_handling/GameProcess.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/game_handling/ArgumentList.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/stand_in_programs/LaunchTesting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace zel::game_handling {
namespace {

// 35 characters long, so the abbreviation keeps eight at each end: "epic-ref...89abcdef".
const QString epicToken = QStringLiteral("epic-refresh-token-0123456789abcdef");

// The launch line names the program and shortens credentials; the game still gets them whole.
TEST(GameProcessTest, theLaunchLogShortensCredentials)
{
    test_support::GameInstallation installation;
    test_support::DefaultLoggerCapture log;
    const configuration::ExecutableLocation location{file_system::Path("bin/x64"), QStringLiteral("Vantor3104.exe")};
    const QString password = QStringLiteral("-AUTH_PASSWORD=exchange-code-0123456789");
    const auto processId = launchGame(installation.gameFolder(), location,
        {QStringLiteral("-windowed"), password, "-AUTH_REFRESHTOKEN=" + epicToken});
    // A fatal check, since the process id is read from the result further down.
    ASSERT_TRUE(processId.hasValue());
    // The started program runs alongside the test, so its recorded arguments have to be waited
    // for. They must hold both credentials in full: the shortening concerns the log text, not the
    // command line.
    EXPECT_EQ(test_support::waitForStandInStarts(installation.gamePath(), 1).front().arguments,
        (std::vector<std::string>{
            "-windowed", password.toStdString(), "-AUTH_REFRESHTOKEN=" + epicToken.toStdString()}));

    // Only the value after the equals sign is shortened, the option's name stays readable. The 24
    // characters of the exchange code become "exch...6789".
    const std::string shortened = fmt::format("'-windowed', '-AUTH_PASSWORD={}', '-AUTH_REFRESHTOKEN={}'",
        fundamentals::abbreviateMiddle("exchange-code-0123456789"),
        fundamentals::abbreviateMiddle(epicToken.toStdString()));
    EXPECT_TRUE(log.contains("Game launching (exec: " + installation.gamePath() + ") with arguments: " + shortened));
    // The check above would also pass if another line of the log held the full token; this one
    // rules that out.
    EXPECT_FALSE(log.contains(epicToken.toStdString()));
    EXPECT_TRUE(log.contains(fmt::format("The game was launched under PID {}.", processId.value())));
}

// The game outlives the launcher: a session of its own, and none of the launcher's descriptors (its
// log file above all) besides the standard streams.
TEST(GameProcessTest, theGameRunsInASessionOfItsOwnWithTheStandardStreamsOnly)
{
    test_support::GameInstallation installation;
    // The program has to stay alive, because its session is looked up while it runs and it is
    // ended by a signal at the end.
    test_support::installStandInProgram(installation.gamePath(), {"hang"});
    // Holds descriptors that a child process would inherit. Without them the empty record below
    // would prove nothing, so they must stay open across the launch.
    const test_support::InheritableDescriptors held;
    const configuration::ExecutableLocation location{file_system::Path("bin/x64"), QStringLiteral("Vantor3104.exe")};

    const auto processId = launchGame(installation.gameFolder(), location, {QStringLiteral("-windowed")});
    ASSERT_TRUE(processId.hasValue());
    const auto pid = static_cast<pid_t>(processId.value());
    // The expected value is one record that is itself empty: the program started once and found no
    // descriptor besides the standard streams.
    EXPECT_EQ(test_support::waitForDescriptorRecords(test_support::standInDescriptorRecord(installation.gamePath())),
        (std::vector<std::vector<std::string>>{{}}));
    // The leader of a session has its own process id as session id. A game left in the launcher's
    // session would report another number.
    EXPECT_EQ(::getsid(pid), pid);
    // The launch dropped its handle; its background reaper collects the game.
    EXPECT_EQ(::kill(pid, SIGKILL), 0);
}

TEST(GameProcessTest, aGameThatCannotStartIsNoLaunch)
{
    test_support::GameInstallation installation;
    test_support::DefaultLoggerCapture log;
    const configuration::ExecutableLocation missing{file_system::Path("bin/x64"), QStringLiteral("Missing.exe")};
    // A failed start is an empty result, not an exception, so callers have to check it before they
    // use the process id.
    EXPECT_FALSE(launchGame(installation.gameFolder(), missing, {}).hasValue());
    // Two texts are expected in the log: the general failure and the cause reported by the system.
    EXPECT_TRUE(log.contains("Failed to launch game!"));
    EXPECT_TRUE(log.contains("The game's process could not be started. Could not start the program: No such file or "
                             "directory."));
}

TEST(GameProcessTest, argumentListsHaveOneLogForm)
{
    // Each argument gets its own quotes, so the space in 'b c' cannot be taken for a boundary
    // between two arguments. An empty list still writes one pair of quotes.
    const std::vector<std::pair<QStringList, std::string>> cases{
        {{}, "''"}, {{QStringLiteral("a")}, "'a'"}, {{QStringLiteral("a"), QStringLiteral("b c")}, "'a', 'b c'"}};
    for (const auto& [list, text] : cases) {
        EXPECT_EQ(fmt::format("{}", list), text);
    }
}

} // namespace
} // namespace zel::game_handling
