#include "zel/epic_sdk/ApiHandles.h"

#include "zel/epic_sdk/EpicSdk.h"
#include "zel/epic_sdk/PlatformOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/clocks/TimeoutError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/platform/FakeEpicSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zel::epic_sdk::internals {
namespace {

using namespace std::chrono_literals;
using platform::epic_sdk::EpicAccountId;
using platform::epic_sdk::FakeEpicSdk;
namespace game_ids = environment::game_ids;
namespace sdk = platform::epic_sdk;

constexpr EpicAccountId accountId = 0x1234abcd;
const std::string jsonWebToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJwbGF5ZXIifQ.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg";
const std::string refreshToken = "refresh-token-of-the-epic-user-0123456789abcdef";

LaunchParameters parameters(fundamentals::Optional<std::string> exchangeCode = {},
    fundamentals::Optional<std::string> sandboxId = {}, environment::ZelGameId gameId = game_ids::vantor3104)
{
    return {std::move(exchangeCode), std::move(sandboxId), std::move(gameId)};
}

template <typename Call>
std::string tracedMessageOf(Call&& call)
{
    try {
        (void)call();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    return "no TracedError";
}

class ApiHandlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sdk.setIdToken(jsonWebToken);
        m_sdk.setRefreshToken(refreshToken);
    }

    std::unique_ptr<ApiHandles> make(const LaunchParameters& launchParameters = parameters())
    {
        return std::make_unique<ApiHandles>(
            m_sdk, "ZEL Launcher", fundamentals::Version{2, 5, 1, 870}, launchParameters, m_clock,
            [this](auto deadline) { m_clock.sleepUntil(deadline); }, m_guard);
    }

    // Plays the main thread while the call runs on a worker: answers the login once it was
    // asked for, ticks, and moves the clock one poll on whenever the worker sleeps.
    template <typename Call>
    auto whileTicking(ApiHandles& handles, Call&& call, const std::function<void()>& answer = {})
    {
        const std::size_t loginsBefore = m_sdk.logins().size();
        auto running = std::async(std::launch::async, std::forward<Call>(call));
        bool answered = false;
        while (running.wait_for(1ms) != std::future_status::ready) {
            if (!answered && answer && m_sdk.logins().size() > loginsBefore) {
                answer();
                answered = true;
            }
            handles.tick();
            if (m_clock.sleeping()) {
                m_clock.advance(ApiHandles::pollInterval);
            }
        }
        return running.get();
    }

    std::function<void()> answerWith(int result, EpicAccountId id = accountId)
    {
        return [this, result, id] { m_sdk.queueLoginAnswer(result, id); };
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::ManualSteadyClock m_clock;
    FakeEpicSdk m_sdk;
    LoginGuard m_guard;
};

TEST_F(ApiHandlesTest, initialisesTheSdkAndCreatesTheGamesPlatform)
{
    auto handles = make();
    const auto initialize = m_sdk.initializeOptions();
    ASSERT_EQ(initialize.size(), 1U);
    EXPECT_EQ(initialize[0].apiVersion, 4);
    EXPECT_EQ(initialize[0].productName, "ZEL Launcher");
    EXPECT_EQ(initialize[0].productVersion, "2.5.1.870");

    const auto platforms = m_sdk.platformOptions();
    ASSERT_EQ(platforms.size(), 1U);
    const PlatformOptions game = platformOptionsFor(game_ids::vantor3104, {});
    EXPECT_EQ(platforms[0].apiVersion, 14);
    EXPECT_EQ(platforms[0].productId, game.productId);
    EXPECT_EQ(platforms[0].sandboxId, game.sandboxId);
    EXPECT_EQ(platforms[0].deploymentId, game.deploymentId);
    EXPECT_EQ(platforms[0].clientId, game.clientId);
    EXPECT_EQ(platforms[0].clientSecret, game.clientSecret);

    handles.reset();
    EXPECT_EQ(m_sdk.calls(), (std::vector<std::string>{"initialize", "createPlatform", "releasePlatform", "shutdown"}));
    EXPECT_FALSE(m_log.contains("Failed to shutdown the Epic SDK"));
}

TEST_F(ApiHandlesTest, aFailingShutdownIsOnlyLogged)
{
    make().reset();
    m_sdk.setShutdownResult(9);
    make().reset();
    EXPECT_TRUE(m_log.contains("Failed to shutdown the Epic SDK, error 9.", Poco::Message::PRIO_ERROR));
    EXPECT_EQ(m_sdk.count("shutdown"), 2);
}

TEST_F(ApiHandlesTest, constructionFailures)
{
    struct Case {
        const char* name;
        int initializeResult;
        environment::ZelGameId gameId;
        std::string message;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {"initialisation fails", 5, game_ids::vantor3104, "Failed to initialise the Epic SDK, error 5.",
            {"initialize"}},
        {"unknown game", sdk::resultSuccess, game_ids::tallis, "Failed to create Epic SDK platform handle.",
            {"initialize", "createPlatform", "shutdown"}},
    };
    for (const Case& item : cases) {
        FakeEpicSdk epicSdk;
        epicSdk.setInitializeResult(item.initializeResult);
        EXPECT_EQ(tracedMessageOf([&] {
            const ApiHandles handles(
                epicSdk, "ZEL Launcher", {}, parameters({}, {}, item.gameId), m_clock, {}, m_guard);
            return true;
        }),
            item.message)
            << item.name;
        EXPECT_EQ(epicSdk.calls(), item.calls) << item.name;
    }
    EXPECT_TRUE(m_log.contains(
        "Received unknown game ID: 'tallis' for the Epic platform parameters.", Poco::Message::PRIO_WARNING));
    EXPECT_EQ(platformOptionsFor(game_ids::tallis, std::string("sandbox")), PlatformOptions{});
}

TEST_F(ApiHandlesTest, theSandboxArgumentReplacesOnlyTheDefaultSandbox)
{
    for (const auto& gameId : {game_ids::vantor3104, game_ids::grimoval3}) {
        const PlatformOptions defaults = platformOptionsFor(gameId, {});
        EXPECT_EQ(defaults.productId.size(), 32U) << gameId.text().toStdString();
        EXPECT_EQ(defaults.clientSecret.size(), 43U) << gameId.text().toStdString();

        PlatformOptions expected = defaults;
        expected.sandboxId = "a0a0a0a0b1b1b1b1c2c2c2c2d3d3d3d3";
        EXPECT_EQ(platformOptionsFor(gameId, expected.sandboxId), expected) << gameId.text().toStdString();
    }
    EXPECT_NE(platformOptionsFor(game_ids::vantor3104, {}), platformOptionsFor(game_ids::grimoval3, {}));

    auto handles = make(parameters({}, std::string("f0f0f0f0e1e1e1e1d2d2d2d2c3c3c3c3"), game_ids::grimoval3));
    EXPECT_EQ(m_sdk.platformOptions().at(0).sandboxId, "f0f0f0f0e1e1e1e1d2d2d2d2c3c3c3c3");
    EXPECT_EQ(m_sdk.platformOptions().at(0).productId, platformOptionsFor(game_ids::grimoval3, {}).productId);
}

TEST_F(ApiHandlesTest, theLoginCredentialsFollowTheExchangeCode)
{
    struct Case {
        fundamentals::Optional<std::string> exchangeCode;
        int credentialType;
    };
    for (const Case& item : {Case{std::string("exchange-code-42"), sdk::credential_types::exchangeCode},
             Case{{}, sdk::credential_types::persistentAuth}}) {
        LoginGuard guard;
        FakeEpicSdk epicSdk;
        ApiHandles handles(
            epicSdk, "ZEL Launcher", {}, parameters(item.exchangeCode), m_clock,
            [this](auto deadline) { m_clock.sleepUntil(deadline); }, guard);
        auto loggedIn = std::async(std::launch::async, [&] { return handles.loggedInAccountId(); });
        // The worker asked for the login before it began to sleep.
        ASSERT_TRUE(m_clock.waitForSleeperAtNow());
        epicSdk.queueLoginAnswer(sdk::resultSuccess, accountId);
        handles.tick();
        m_clock.advance(ApiHandles::pollInterval);
        EXPECT_EQ(loggedIn.get(), accountId);

        const auto logins = epicSdk.logins();
        ASSERT_EQ(logins.size(), 1U);
        EXPECT_EQ(logins[0].auth, FakeEpicSdk::authHandle);
        EXPECT_EQ(logins[0].apiVersion, 3);
        EXPECT_EQ(logins[0].credentialsApiVersion, 4);
        EXPECT_EQ(logins[0].credentialType, item.credentialType);
        EXPECT_FALSE(logins[0].id.has_value());
        EXPECT_EQ(logins[0].token.has_value(), item.exchangeCode.hasValue());
        if (item.exchangeCode.hasValue()) {
            EXPECT_EQ(logins[0].token.value(), item.exchangeCode.value());
        }
        EXPECT_EQ(logins[0].scopeFlags, 7U);

        // The account id is kept: no second login, and the exchange code is gone.
        EXPECT_EQ(handles.loggedInAccountId(), accountId);
        EXPECT_EQ(epicSdk.logins().size(), 1U);
    }
    EXPECT_TRUE(m_log.contains("Requesting log in to Epic SDK."));
    EXPECT_TRUE(m_log.contains("Waiting for Epic SDK login to finish. Timeout is 30s."));
    EXPECT_TRUE(m_log.contains("Epic user ID: '" + FakeEpicSdk::accountIdText(accountId) + "'."));
    EXPECT_TRUE(m_log.contains("Login to Epic SDK finished with success."));
}

TEST_F(ApiHandlesTest, tokensOfTheLoggedInUser)
{
    auto handles = make(parameters(std::string("exchange-code-7")));
    EXPECT_EQ(whileTicking(
                  *handles, [&] { return idToken(handles.get()); }, answerWith(sdk::resultSuccess)),
        jsonWebToken);
    EXPECT_EQ(whileTicking(*handles, [&] { return userRefreshToken(handles.get()); }), refreshToken);

    EXPECT_EQ(m_sdk.logins().size(), 1U);
    const auto copies = m_sdk.tokenCopies();
    ASSERT_EQ(copies.size(), 2U);
    for (const auto& copy : copies) {
        EXPECT_EQ(copy.auth, FakeEpicSdk::authHandle);
        EXPECT_EQ(copy.options.apiVersion, 1);
        EXPECT_EQ(copy.options.accountId, accountId);
    }
    EXPECT_EQ(m_sdk.unreleasedTokens(), 0);
    EXPECT_TRUE(m_log.contains("Epic Id Token was successfully copied. <eyJh"));
    EXPECT_TRUE(m_log.contains("Generating a new Epic user refresh token."));
    EXPECT_FALSE(m_log.contains(jsonWebToken));
    EXPECT_FALSE(m_log.contains(refreshToken));
}

TEST_F(ApiHandlesTest, tokenCopyFailures)
{
    struct Case {
        const char* name;
        bool authPresent;
        int copyResult;
        std::string inner;
    };
    const std::vector<Case> cases{
        {"no auth interface", false, sdk::resultSuccess, "Failed to get the Epic SDK Auth handle."},
        {"copy fails", true, 12, "Failed to copy the Epic user authentication token, error 12."},
    };
    for (const Case& item : cases) {
        FakeEpicSdk epicSdk;
        LoginGuard guard;
        epicSdk.setAuthInterfacePresent(item.authPresent);
        epicSdk.setIdToken(jsonWebToken, item.copyResult);
        epicSdk.setRefreshToken(refreshToken, item.copyResult);
        ApiHandles handles(
            epicSdk, "ZEL Launcher", {}, parameters(), m_clock, [this](auto deadline) { m_clock.sleepUntil(deadline); },
            guard);
        // Logged in already, so that only the copy can fail.
        if (item.authPresent) {
            epicSdk.queueLoginAnswer(sdk::resultSuccess, accountId);
            auto loggedIn = std::async(std::launch::async, [&] { return handles.loggedInAccountId(); });
            while (loggedIn.wait_for(1ms) != std::future_status::ready) {
                handles.tick();
                if (m_clock.sleeping()) {
                    m_clock.advance(ApiHandles::pollInterval);
                }
            }
            ASSERT_EQ(loggedIn.get(), accountId) << item.name;
        }
        EXPECT_EQ(tracedMessageOf([&] { return idToken(&handles); }),
            "There was a failure during Epic obtaining Id token. " + item.inner)
            << item.name;
        EXPECT_EQ(userRefreshToken(&handles), "") << item.name;
        EXPECT_TRUE(m_log.contains(
            "There was a failure during refresh token creation. " + item.inner, Poco::Message::PRIO_ERROR))
            << item.name;
        EXPECT_EQ(epicSdk.unreleasedTokens(), 0) << item.name;
    }
}

TEST_F(ApiHandlesTest, aFailedLoginIsNeverRepeated)
{
    struct Case {
        const char* name;
        int loginResult;
        int toStringResult;
        std::string message;
        std::string logLine;
    };
    const std::vector<Case> cases{
        {"login refused", 10, sdk::resultSuccess, "Failed to authenticate in the Epic SDK, error 10.",
            "Login to Epic SDK failed with code '10'."},
        {"account id unreadable", sdk::resultSuccess, 7, "Failed to authenticate in the Epic SDK, error 7.",
            "Epic user ID failed to be retrieved, 7."},
    };
    for (const Case& item : cases) {
        FakeEpicSdk epicSdk;
        LoginGuard guard;
        epicSdk.setAccountIdToStringResult(item.toStringResult);
        ApiHandles handles(
            epicSdk, "ZEL Launcher", {}, parameters(std::string("code")), m_clock,
            [this](auto deadline) { m_clock.sleepUntil(deadline); }, guard);
        epicSdk.queueLoginAnswer(item.loginResult, accountId);
        auto first = std::async(std::launch::async, [&] { return tracedMessageOf([&] { return idToken(&handles); }); });
        while (first.wait_for(1ms) != std::future_status::ready) {
            handles.tick();
            if (m_clock.sleeping()) {
                m_clock.advance(ApiHandles::pollInterval);
            }
        }
        EXPECT_EQ(first.get(), "There was a failure during Epic obtaining Id token. " + item.message) << item.name;
        EXPECT_TRUE(m_log.contains(item.logLine, Poco::Message::PRIO_ERROR)) << item.name;

        EXPECT_EQ(tracedMessageOf([&] { return idToken(&handles); }),
            "There was a failure during Epic obtaining Id token. Login to Epic SDK was already attempted and it "
            "failed.")
            << item.name;
        EXPECT_EQ(userRefreshToken(&handles), "") << item.name;
        EXPECT_EQ(epicSdk.logins().size(), 1U) << item.name;
        EXPECT_EQ(epicSdk.count("copyIdToken"), 0) << item.name;
    }
}

// Plays the main thread by hand: the login's worker sleeps on the test's clock.
class LoginTimeoutTest : public ApiHandlesTest {
protected:
    void SetUp() override
    {
        ApiHandlesTest::SetUp();
        m_handles = make(parameters(std::string("exchange-code")));
        m_login = std::async(std::launch::async, [this] {
            try {
                return m_handles->loggedInAccountId() == accountId ? std::string("logged in") : std::string("other");
            } catch (const fundamentals::TimeoutError& error) {
                return "timeout: " + error.message();
            }
        });
        ASSERT_TRUE(m_clock.waitForSleeperAtNow());
    }

    // Moves the clock to the time since the login's start; the worker wakes and sleeps again.
    void moveTo(std::chrono::milliseconds sinceStart)
    {
        m_clock.advance(test_support::ManualSteadyClock::start + sinceStart - m_clock.now());
    }

    std::unique_ptr<ApiHandles> m_handles;
    std::future<std::string> m_login;
};

TEST_F(LoginTimeoutTest, aLoginAnsweredWithinThirtySecondsSucceeds)
{
    moveTo(29800ms);
    ASSERT_TRUE(m_clock.waitForSleeperAtNow());
    m_sdk.queueLoginAnswer(sdk::resultSuccess, accountId);
    m_handles->tick();
    moveTo(29900ms);
    EXPECT_EQ(m_login.get(), "logged in");
}

TEST_F(LoginTimeoutTest, aLateCompletionIsHarmless)
{
    moveTo(29900ms);
    ASSERT_TRUE(m_clock.waitForSleeperAtNow());
    moveTo(30000ms);
    EXPECT_EQ(m_login.get(), "timeout: The waiting timeout was triggered.");
    EXPECT_EQ(m_sdk.pendingLogins(), 1);

    // The completion arrives after its waiter has gone: it writes into the state it shares.
    m_sdk.queueLoginAnswer(sdk::resultSuccess, accountId);
    m_handles->tick();
    EXPECT_EQ(m_sdk.pendingLogins(), 0);
    EXPECT_TRUE(m_log.contains("Epic user ID: '" + FakeEpicSdk::accountIdText(accountId) + "'."));

    // The login counts as attempted; the late success changes nothing.
    EXPECT_EQ(tracedMessageOf([&] { return m_handles->loggedInAccountId(); }),
        "Login to Epic SDK was already attempted and it failed.");
    EXPECT_EQ(m_sdk.logins().size(), 1U);
}

} // namespace
} // namespace zel::epic_sdk::internals
