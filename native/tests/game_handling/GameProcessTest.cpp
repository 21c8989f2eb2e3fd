// The game started as a process of its own, with the stand-in program as the game.

#include "zel/game_handling/GameProcess.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/game_handling/ArgumentList.h"

#include "tests/support/DefaultLoggerCapture.h"
#include "tests/support/LaunchTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zel::game_handling {
namespace {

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
    ASSERT_TRUE(processId.hasValue());
    EXPECT_EQ(test_support::waitForStandInStarts(installation.gamePath(), 1).front().arguments,
        (std::vector<std::string>{
            "-windowed", password.toStdString(), "-AUTH_REFRESHTOKEN=" + epicToken.toStdString()}));

    const std::string shortened = fmt::format("'-windowed', '-AUTH_PASSWORD={}', '-AUTH_REFRESHTOKEN={}'",
        fundamentals::abbreviateMiddle("exchange-code-0123456789"),
        fundamentals::abbreviateMiddle(epicToken.toStdString()));
    EXPECT_TRUE(log.contains("Game launching (exec: " + installation.gamePath() + ") with arguments: " + shortened));
    EXPECT_FALSE(log.contains(epicToken.toStdString()));
    EXPECT_TRUE(log.contains(fmt::format("The game was launched under PID {}.", processId.value())));
}

TEST(GameProcessTest, argumentListsHaveOneLogForm)
{
    const std::vector<std::pair<QStringList, std::string>> cases{
        {{}, "''"}, {{QStringLiteral("a")}, "'a'"}, {{QStringLiteral("a"), QStringLiteral("b c")}, "'a', 'b c'"}};
    for (const auto& [list, text] : cases) {
        EXPECT_EQ(fmt::format("{}", list), text);
    }
}

} // namespace
} // namespace zel::game_handling
