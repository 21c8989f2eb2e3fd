/*
 * Tests that starting the Steam API yields an action whose end shuts the SDK down exactly once,
 * and that a failed start yields nothing. The fake SDK counts the calls, so a missing or doubled
 * shutdown shows up in the numbers.
 */
#include "zel/steam_sdk/SteamApi.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/platform/FakeSteamSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <utility>

namespace zel::steam_sdk {
namespace {

using ::platform::steam_sdk::FakeSteamSdk;

TEST(SteamApiTest, failedStartShutsTheSdkDownOnceAndGivesNothing)
{
    test_support::DefaultLoggerCapture log;
    FakeSteamSdk sdk;
    sdk.setInitResult(2);

    const auto running = initialiseSteamApi(sdk);

    EXPECT_FALSE(running.hasValue());
    EXPECT_EQ(sdk.initCalls(), 1);
    // A failed start has no action to hand out, so the shutdown must already have happened inside
    // the call.
    EXPECT_EQ(sdk.shutdownCalls(), 1);
    EXPECT_TRUE(log.contains("Steam API init failure.", Poco::Message::PRIO_ERROR));
    EXPECT_TRUE(log.contains("Executing 'Steam API shutdown'."));
}

TEST(SteamApiTest, runningApiShutsDownOnceWhenTheActionEnds)
{
    test_support::DefaultLoggerCapture log;
    FakeSteamSdk sdk;
    {
        auto running = initialiseSteamApi(sdk);
        ASSERT_TRUE(running.hasValue());
        EXPECT_EQ(running.value().name(), "Steam API shutdown");
        EXPECT_EQ(sdk.shutdownCalls(), 0);
        EXPECT_TRUE(log.contains("Steam API init successful.", Poco::Message::PRIO_DEBUG));
        // The application moves it into the member that keeps it.
        auto kept = std::move(running);
        // Moving must pass the duty on without running it. At the end of the block both objects
        // are destroyed, yet the count may only reach one.
        EXPECT_EQ(sdk.shutdownCalls(), 0);
    }
    EXPECT_EQ(sdk.shutdownCalls(), 1);
}

TEST(SteamApiTest, theSystemSdkFailsToStart)
{
    test_support::DefaultLoggerCapture log;
    EXPECT_FALSE(initialiseSteamApi().hasValue());
    EXPECT_TRUE(log.contains("Steam API init failure."));
}

} // namespace
} // namespace zel::steam_sdk
