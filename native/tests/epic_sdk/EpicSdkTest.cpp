#include "zel/epic_sdk/EpicSdk.h"

#include "zel/error_handling/TracedError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/platform/FakeEpicSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <iostream>
#include <string>

namespace zel::epic_sdk {
namespace {

using platform::epic_sdk::FakeEpicSdk;
namespace game_ids = environment::game_ids;

std::string idTokenFailure()
{
    try {
        (void)idToken();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    return "no TracedError";
}

TEST(EpicSdkTest, withoutTheSdkTheLauncherGoesOnWithoutEpic)
{
    test_support::runInFreshProcess([] {
        test_support::DefaultLoggerCapture log;
        initialiseSdk("ZEL Launcher", {1, 0, 0, 0}, {{}, {}, game_ids::vantor3104});
        EXPECT_FALSE(isInitialised());
        EXPECT_TRUE(log.contains("Failed to initialise the Epic SDK. Failed to initialise the Epic SDK, error 1.",
            Poco::Message::PRIO_ERROR));
        tick();
        EXPECT_EQ(
            idTokenFailure(), "There was a failure during Epic obtaining Id token. The Epic SDK is not initialised.");
        EXPECT_EQ(userRefreshToken(), "");
        EXPECT_TRUE(
            log.contains("There was a failure during refresh token creation. The Epic SDK is not initialised."));
    });
}

TEST(EpicSdkTest, theSdkIsInitialisedOnceTickedAndShutDownAtExit)
{
    // The process's end reports the calls made after the body, on standard error.
    test_support::runInFreshProcess(
        [] {
            test_support::DefaultLoggerCapture log;
            // Lives until the process ends, beyond the holder.
            auto* epicSdk = new FakeEpicSdk;
            initialiseSdk("ZEL Launcher", {1, 0, 0, 0}, {{}, {}, game_ids::grimoval3}, *epicSdk);
            ASSERT_TRUE(isInitialised());
            tick();
            EXPECT_EQ(epicSdk->count("tickPlatform"), 1);

            initialiseSdk("ZEL Launcher", {1, 0, 0, 0}, {{}, {}, game_ids::grimoval3}, *epicSdk);
            EXPECT_TRUE(log.contains("Failed to initialise the Epic SDK. The Epic SDK is already initialised."));
            EXPECT_EQ(epicSdk->count("initialize"), 1);
            EXPECT_EQ(epicSdk->count("shutdown"), 0);

            epicSdk->setCallObserver([](const std::string& call) { std::cerr << "at exit: " << call << '\n'; });
        },
        "at exit: releasePlatform\nat exit: shutdown\n");
}

TEST(EpicSdkTest, anUnknownInitialGameLeavesTheSdkUninitialised)
{
    test_support::runInFreshProcess([] {
        test_support::DefaultLoggerCapture log;
        auto* epicSdk = new FakeEpicSdk;
        initialiseSdk("ZEL Launcher", {1, 0, 0, 0}, {{}, {}, game_ids::tallisLoneSeer}, *epicSdk);
        EXPECT_FALSE(isInitialised());
        EXPECT_TRUE(log.contains("Received unknown game ID: 'tallisLoneSeer' for the Epic platform parameters.",
            Poco::Message::PRIO_WARNING));
        EXPECT_TRUE(log.contains("Failed to initialise the Epic SDK. Failed to create Epic SDK platform handle.",
            Poco::Message::PRIO_ERROR));
        EXPECT_EQ(epicSdk->calls(), (std::vector<std::string>{"initialize", "createPlatform", "shutdown"}));
    });
}

} // namespace
} // namespace zel::epic_sdk
