#include "zel/epic_handling/EpicTokenExtractor.h"

#include "zel/epic_handling/EpicArgumentAdjustor.h"
#include "zel/epic_sdk/ApiHandles.h"
#include "zel/epic_sdk/EpicSdk.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/signals/AbortSignal.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/platform/FakeEpicSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

namespace zel::epic_handling {
namespace {

using namespace std::chrono_literals;
using fundamentals::AbortSignal;
using platform::epic_sdk::FakeEpicSdk;

TEST(EpicTokenExtractorTest, theIdTokenTravelsAsACompactJsonObject)
{
    test_support::DefaultLoggerCapture log;
    const std::string idToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJwbGF5ZXIiLCJuYW1lIjoiYSJ9.c2lnbmF0dXJlLXRleHQtaGVyZQ";
    EpicTokenExtractor extractor([&] { return idToken; });
    EXPECT_EQ(extractor.platform().value(), "epic");

    const auto token = extractor.token(AbortSignal(), true);
    ASSERT_TRUE(token.hasValue());
    EXPECT_EQ(token.value().type, "epic_id_ownership");
    EXPECT_EQ(token.value().data.toStdString(), "{\"id\":\"" + idToken + "\"}");
    EXPECT_TRUE(log.contains("Requesting Epic Id Token."));
    EXPECT_TRUE(log.contains("Epic Id Token obtained: {\"id\":"));
    EXPECT_FALSE(log.contains(idToken));
}

TEST(EpicTokenExtractorTest, everyFailureGivesAnEmptyToken)
{
    test_support::DefaultLoggerCapture log;
    struct Case {
        const char* name;
        EpicTokenExtractor::IdTokenSource source;
        std::string line;
    };
    const std::vector<Case> cases{
        {"traced error", []() -> std::string { throw error_handling::TracedError("no login"); },
            "Failed to extract token from Epic. Error: no login."},
        {"other exception", []() -> std::string { throw std::runtime_error("broken"); },
            "Failed to extract token from Epic. Error: broken."},
    };
    for (const Case& item : cases) {
        EpicTokenExtractor extractor(item.source);
        const auto token = extractor.token(AbortSignal(), true);
        ASSERT_TRUE(token.hasValue()) << item.name;
        EXPECT_TRUE(token.value().data.isEmpty()) << item.name;
        EXPECT_EQ(token.value().type, "epic_id_ownership") << item.name;
        EXPECT_TRUE(log.contains(item.line, Poco::Message::PRIO_ERROR)) << item.name;
    }
}

TEST(EpicTokenExtractorTest, aFailedLoginGivesAnEmptyTokenAndAnEmptyRefreshToken)
{
    test_support::DefaultLoggerCapture log;
    test_support::ManualSteadyClock clock;
    FakeEpicSdk epicSdk;
    epic_sdk::internals::LoginGuard guard;
    epic_sdk::internals::ApiHandles handles(
        epicSdk, "ZEL Launcher", {}, {{}, {}, environment::game_ids::vantor3104}, clock,
        [&clock](auto deadline) { clock.sleepUntil(deadline); }, guard);
    epicSdk.queueLoginAnswer(10, 0);

    EpicTokenExtractor extractor([&] { return epic_sdk::internals::idToken(&handles); }, clock);
    auto extraction = std::async(std::launch::async, [&] { return extractor.token(AbortSignal(), true); });
    // Plays the main thread: ticks, and moves the clock on whenever the login's wait sleeps.
    while (extraction.wait_for(1ms) != std::future_status::ready) {
        handles.tick();
        if (clock.sleeping()) {
            clock.advance(epic_sdk::internals::ApiHandles::pollInterval);
        }
    }
    const auto token = extraction.get();
    ASSERT_TRUE(token.hasValue());
    EXPECT_TRUE(token.value().data.isEmpty());
    EXPECT_EQ(token.value().type, "epic_id_ownership");
    EXPECT_TRUE(log.contains("Failed to extract token from Epic. Error: There was a failure during Epic obtaining Id "
                             "token. Failed to authenticate in the Epic SDK, error 10..",
        Poco::Message::PRIO_ERROR));

    const EpicArgumentAdjustor adjustor([&] { return epic_sdk::internals::userRefreshToken(&handles); });
    EXPECT_EQ(adjustor.argumentsToAdd(), QStringList{QStringLiteral("-AUTH_REFRESHTOKEN=")});
    EXPECT_EQ(epicSdk.logins().size(), 1U);
}

TEST(EpicTokenExtractorTest, theDefaultsAskTheProcesssSdk)
{
    // This test program never initialises the process's SDK.
    test_support::DefaultLoggerCapture log;
    EpicTokenExtractor extractor;
    const auto token = extractor.token(AbortSignal(), true);
    ASSERT_TRUE(token.hasValue());
    EXPECT_TRUE(token.value().data.isEmpty());
    EXPECT_EQ(EpicArgumentAdjustor().argumentsToAdd(), QStringList{QStringLiteral("-AUTH_REFRESHTOKEN=")});
    EXPECT_TRUE(log.contains("The Epic SDK is not initialised."));
}

} // namespace
} // namespace zel::epic_handling
