#include "zel/authentication/NivAuthenticator.h"

#include "zel/authentication/NivRefreshToken.h"
#include "zel/http/Certificates.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/settings/LauncherSettings.h"

#include "tests/authentication/AuthenticatorTesting.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zel::authentication::legacy {
namespace {

using fundamentals::Optional;
using test_support::ScriptedReply;
using testing::pumpUntil;
using testing::pumpUntilIdle;

const std::string nivClientId = "40817263549102736";
const std::string nivClientSecret = "3c9d0b7e5a1f48c2b6e0d9a7f3c15e82a4b6d0f9e7c3a1b5d8f2e4c6a0b9d7e1";
const std::string code = "auth-code-5f1c2d9e8b7a4c3d";
const std::string firstRefreshToken = "legacy-refresh-8e2f7a9c1b3d5e6f";
const std::string secondRefreshToken = "legacy-refresh-0a4b6c8d2e1f3a5b";
const std::string sessionId = "session-7d3e9a1b5c2f4e6d";

std::string tokenAnswer(const std::string& refreshToken, bool withSession = true)
{
    return R"({"access_token":"legacy-access-1234567890","refresh_token":")" + refreshToken
        + R"(","user_id":"42","expires_in":3600)" + (withSession ? R"(,"session_id":")" + sessionId + "\"" : "") + "}";
}

const std::string profile = R"({"username":"Rook","email":"rook@example.com","tags":["beta"],)"
                            R"("avatar":{"medium":"https://cdn/a.png","medium_2x":"https://cdn/a2.png"}})";

class NivAuthenticatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { http::loadCertificates(test_support::testAuthorityPath()); }

    // The traffic and security logs are written only when configured; a player may configure them.
    NivAuthenticatorTest() { logging::setConfiguredLoggers({{"HttpTraffic", 8}, {"Security", 8}}); }
    ~NivAuthenticatorTest() override { logging::setConfiguredLoggers({}); }

    void SetUp() override
    {
        server.script("GET", "/token", {ScriptedReply::ok(tokenAnswer(firstRefreshToken), "application/json")});
        server.script("GET", "/users/42", {ScriptedReply::ok(profile, "application/json")});
        start();
    }

    void TearDown() override { stop(); }

    // A launcher run: its settings file and its authenticator.
    void start()
    {
        launcherSettings = settings::openLauncherSettings(QString::fromStdString(folder.path()));
        const std::string host = "127.0.0.1:" + std::to_string(server.port(test_support::Listener::Https));
        const auto hostOf = [host] { return host; };
        authenticator
            = std::make_unique<NivAuthenticator>(http.manager, clock, std::make_unique<internals::NivRefreshToken>(),
                online, NivAccountService{nivClientId, nivClientSecret, hostOf, hostOf, hostOf}, *launcherSettings);
        http.authenticator = authenticator.get();
        events = std::make_unique<testing::SignalLog>(*authenticator);
    }

    void stop()
    {
        http.authenticator = nullptr;
        events.reset();
        authenticator.reset();
        launcherSettings.reset();
    }

    void signInWithCode()
    {
        authenticator->signInWithAuthorizationCode(QString::fromStdString(code), "https://ignored");
        ASSERT_TRUE(pumpUntilIdle(*authenticator));
    }

    [[nodiscard]] bool logged(const std::string& line) const
    {
        const std::vector<std::string> all = test_support::logLines(log);
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    [[nodiscard]] std::string redirectQueryValue() const
    {
        return "https%3A%2F%2F127.0.0.1%3A" + std::to_string(server.port(test_support::Listener::Https))
            + "%2Fon_login_success%3Forigin%3Dclient";
    }

    test_support::IsolatedFolderRoots roots;
    test_support::TemporaryFolder folder;
    test_support::DefaultLoggerCapture log;
    test_support::LogCapture traffic{"HttpTraffic"};
    test_support::LogCapture security{"Security"};
    test_support::TestHttpServer server;
    test_support::ManualSteadyClock clock;
    testing::FixedOnlineState online;
    testing::ManagerWithAuthenticator http;
    settings::EndingSettings launcherSettings;
    std::unique_ptr<NivAuthenticator> authenticator;
    std::unique_ptr<testing::SignalLog> events;
};

TEST_F(NivAuthenticatorTest, theCodeIsExchangedWithTheQueryTheServiceExpectsAndTheProfileCompletesTheUser)
{
    signInWithCode();

    ASSERT_EQ(events->events(), (std::vector<std::string>{"started", "finished:AuthorizationCode:Success"}));
    const SignInResult result = events->results().at(0);
    EXPECT_EQ(result.userId, 42u);
    EXPECT_EQ(result.userName, "Rook");
    EXPECT_EQ(result.email, "rook@example.com");
    EXPECT_EQ(result.avatarUrl, "https://cdn/a.png");
    EXPECT_EQ(result.avatar2xUrl, "https://cdn/a2.png");
    EXPECT_EQ(result.sessionId, Optional<std::string>(sessionId));

    const auto tokenRequests = server.requestsTo("/token");
    ASSERT_EQ(tokenRequests.size(), 1u);
    EXPECT_EQ(tokenRequests[0].listener, test_support::Listener::Https);
    // Sorted by name; the redirect address arrives encoded once; no session id before one is held.
    EXPECT_EQ(tokenRequests[0].query,
        "client_id=" + nivClientId + "&client_secret=" + nivClientSecret + "&code=" + code
            + "&grant_type=authorization_code&redirect_uri=" + redirectQueryValue() + "&scope=openid");
    EXPECT_EQ(tokenRequests[0].queryItem("redirect_uri"),
        "https://127.0.0.1:" + std::to_string(server.port(test_support::Listener::Https))
            + "/on_login_success?origin=client");
    const auto userRequests = server.requestsTo("/users/42");
    ASSERT_EQ(userRequests.size(), 1u);
    EXPECT_EQ(userRequests[0].header("Authorization"), "Bearer legacy-access-1234567890");

    EXPECT_EQ(internals::NivRefreshToken().load(), Optional<std::string>(firstRefreshToken));
    EXPECT_EQ(authenticator->accessTokenTimer().value().interval, std::chrono::seconds(2700));
    EXPECT_TRUE(http.manager.isAuthenticated());

    // The refresh carries the stored token and the session id the manager now holds.
    server.script("GET", "/token", {ScriptedReply::ok(tokenAnswer(secondRefreshToken), "application/json")});
    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    const auto afterRefresh = server.requestsTo("/token");
    ASSERT_EQ(afterRefresh.size(), 2u);
    EXPECT_EQ(afterRefresh[1].query,
        "client_id=" + nivClientId + "&client_secret=" + nivClientSecret
            + "&grant_type=refresh_token&refresh_token=" + firstRefreshToken + "&session_id=" + sessionId);
    EXPECT_EQ(afterRefresh[1].header("Accept"), "application/json");
    EXPECT_EQ(afterRefresh[1].header("Content-Type"), "application/json");
    EXPECT_EQ(events->events().back(), "refreshed");
    EXPECT_EQ(internals::NivRefreshToken().load(), Optional<std::string>(secondRefreshToken));
}

TEST_F(NivAuthenticatorTest, anAnswerWithoutSessionIdLeavesLaterRequestsWithoutOne)
{
    server.script("GET", "/token", {ScriptedReply::ok(tokenAnswer(firstRefreshToken, false), "application/json")});
    signInWithCode();
    EXPECT_TRUE(logged("The authentication response did not contain the session ID."));
    ASSERT_EQ(events->results().size(), 1u);
    EXPECT_FALSE(events->results()[0].sessionId.hasValue());

    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    const auto requests = server.requestsTo("/token");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].queryItem("session_id").has_value());
    EXPECT_EQ(requests[1].queryItem("refresh_token"), firstRefreshToken);
}

TEST_F(NivAuthenticatorTest, aProfileThatCannotBeUsedFailsTheSignInAndTakesTheTokensBack)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"hidden e-mail", ScriptedReply::ok(R"({"username":"Rook","tags":["beta","hidden_email"]})"),
            "The NIV log-in flow was not completed and so the account is not enabled."},
        {"no user name", ScriptedReply::ok(R"({"email":"rook@example.com"})"),
            "The user info response did not contain the user-name."},
        {"not JSON", ScriptedReply::ok("<html>"), "Error while de-serializing user info."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.script("GET", "/users/42", {row.reply});
        events->clear();
        signInWithCode();
        EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "finished:AuthorizationCode:Failed"}));
        EXPECT_TRUE(logged(row.line));
        EXPECT_TRUE(logged("There was an error while fetching the user info."));
        EXPECT_FALSE(http.manager.isAuthenticated());
        EXPECT_FALSE(authenticator->accessTokenTimer().hasValue());
    }
}

TEST_F(NivAuthenticatorTest, theMethodsThisAccountLacksEndAtOnceWithTheirSignals)
{
    struct Case {
        const char* name;
        std::function<void(NivAuthenticator&)> call;
        std::vector<std::string> events;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"QR code", [](NivAuthenticator& target) { target.requestQrCode(); }, {"qrFailed", "finished:QrCode:Failed"},
            "Sign-in with QR code is not supported in NIV authenticator."},
        {"external browser", [](NivAuthenticator& target) { target.signInWithExternalBrowser(); },
            {"finished:ExternalBrowser:Failed"},
            "Sign-in with external browser is not supported in NIV authenticator."},
        {"cancel device login", [](NivAuthenticator& target) { EXPECT_FALSE(target.cancelDeviceLogin()); },
            {"cancelled"}, "Canceling Device Login is not supported in NIV authenticator."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        events->clear();
        row.call(*authenticator);
        EXPECT_EQ(events->events(), row.events);
        EXPECT_TRUE(logged(row.line));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(authenticator->clientId(), nivClientId);
}

TEST_F(NivAuthenticatorTest, afterASignOutTheNextStartDoesNotSignInUntilTheNextInteractiveSignIn)
{
    signInWithCode();
    events->clear();
    authenticator->signOut();
    EXPECT_EQ(events->events(), std::vector<std::string>{"signedOut"});
    EXPECT_FALSE(http.manager.isAuthenticated());
    // The group store client shares the token.
    EXPECT_EQ(internals::NivRefreshToken().load(), Optional<std::string>(firstRefreshToken));

    stop();
    start();
    authenticator->signInWithPersistedTokenInternal();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_TRUE(events->events().empty());
    EXPECT_EQ(server.requestsTo("/token").size(), 1u);

    signInWithCode();
    stop();
    start();
    authenticator->signInWithPersistedTokenInternal();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "finished:PersistedCredentials:Success"}));
    const auto requests = server.requestsTo("/token");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].queryItem("grant_type"), "refresh_token");
}

TEST_F(NivAuthenticatorTest, withoutAStoredTokenThereIsNoAutoSignInAndNoRefresh)
{
    authenticator->signInWithPersistedTokenInternal();
    EXPECT_TRUE(logged("No token available. Will not SignIn with Persisted Token."));
    authenticator->refreshAccessToken();
    EXPECT_FALSE(authenticator->executor().hasOperations());
    EXPECT_TRUE(events->events().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NivAuthenticatorTest, theQuerySecretsNeverReachTheLogsWhole)
{
    signInWithCode();
    // A refused refresh makes the network layer describe the failed address too.
    server.script("GET", "/token",
        {ScriptedReply::ofStatus(400, R"({"error":"invalid_grant"})").withHeader("Content-Type", "application/json")});
    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_FALSE(internals::NivRefreshToken().hasValue());
    ASSERT_EQ(server.requestsTo("/token").size(), 2u);

    const std::vector<std::string> trafficLines = test_support::logLines(traffic);
    EXPECT_TRUE(std::any_of(trafficLines.begin(), trafficLines.end(), [](const std::string& line) {
        return line.starts_with("Additional details about error code")
            && line.find("client_secret=") != std::string::npos;
    }));
    std::vector<std::string> all = log.texts();
    for (const auto* capture : {&traffic, &security}) {
        const std::vector<std::string> texts = capture->texts();
        all.insert(all.end(), texts.begin(), texts.end());
    }
    ASSERT_FALSE(all.empty());
    for (const std::string& line : all) {
        for (const std::string& secret : {nivClientSecret, code, firstRefreshToken, sessionId}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace zel::authentication::legacy
