#include "zel/authentication/Authenticator.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/threads/UiThread.h"

#include "tests/authentication/AuthenticatorTesting.h"
#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <Poco/Dynamic/Var.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zel::authentication {
namespace {

using namespace std::chrono_literals;
using fundamentals::AbortSignal;
using fundamentals::Optional;
using State = SignInResult::State;
using test_support::ScriptedReply;
using testing::pumpUntil;
using testing::pumpUntilIdle;

// An account whose token endpoint is "GET /token" on the loopback server: the grant and the retry
// count go in the query, the answer's fields are read as they stand.
class LoopbackAuthenticator : public Authenticator {
public:
    LoopbackAuthenticator(http::HttpClientManager& manager, const fundamentals::SteadyClock& clock,
        std::shared_ptr<testing::TokenRecord> record, const connectivity::InternetConnectionInterface& online,
        std::uint16_t port)
        : Authenticator(manager, clock, std::make_unique<testing::MemoryRefreshToken>(std::move(record)), online)
        , m_manager(manager)
        , m_port(port)
    {
    }

    // The tasks call into this object: they end before it goes.
    ~LoopbackAuthenticator() override { executor().shutdown(); }
    LoopbackAuthenticator(const LoopbackAuthenticator&) = delete;
    LoopbackAuthenticator& operator=(const LoopbackAuthenticator&) = delete;

    void signInWithAuthorizationCode(const QString& code, const QString& /*redirectUri*/) override
    {
        const std::string text = code.toStdString();
        executor().schedule<Optional<SignInResult>>(
            "Sign in with authorization code",
            [this, text](const AbortSignal& abortSignal) {
                return signInWithTokenRequest(
                    abortSignal, [this, &text](const AbortSignal& signal, http::HttpResponse& response, int retry) {
                        return send({{"grant_type", "authorization_code"}, {"code", text}}, signal, response, retry);
                    });
            },
            [this](Optional<SignInResult>&& result) {
                finishSignIn(
                    AuthenticationMethod::AuthorizationCode, result.hasValue() ? result.value() : SignInResult());
            },
            [](const std::exception&) {});
        emit signInStarted();
    }
    [[nodiscard]] std::string_view clientId() const override { return "loopback"; }
    void signInWithExternalBrowser() override { }
    void requestQrCode() override { }
    bool cancelDeviceLogin() override { return false; }

    RequestState sendTokenRequest(const Optional<std::string>& refreshToken, const AbortSignal& abortSignal,
        http::HttpResponse& response, int retryCount) override
    {
        if (!refreshToken.hasValue()) {
            return send({{"grant_type", "platform"}}, abortSignal, response, retryCount);
        }
        return send({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken.value()}}, abortSignal, response,
            retryCount);
    }

    void parseAuthResponse(const Poco::JSON::Object& object, SignInResult& result) override
    {
        if (object.has("parser_throws")) {
            throw error_handling::TracedError("The answer cannot be read.");
        }
        result.accessToken = object.optValue<std::string>("access_token", "");
        result.refreshToken = object.optValue<std::string>("refresh_token", "");
        result.userId = object.optValue<std::uint64_t>("user_id", 0);
        result.expiresIn = object.optValue<std::uint64_t>("expires_in", 0);
        result.userName = object.optValue<std::string>("username", "");
        result.email = object.optValue<std::string>("email", "");
    }

    bool fetchUserData(const AbortSignal& /*abortSignal*/, SignInResult& result) override
    {
        ++userDataCalls;
        authenticatedDuringUserData = m_manager.isAuthenticated();
        if (!userDataAvailable.load()) {
            return false;
        }
        result.userName = "player";
        result.email = "player@example.com";
        return true;
    }

    void signInWithPersistedTokenInternal() override
    {
        if (refreshTokenStore().hasValue()) {
            emit tokensAvailableForSignIn();
        }
    }

    using Authenticator::finishSignIn;
    using Authenticator::requestTokens;

    std::atomic<bool> userDataAvailable{true};
    std::atomic<int> userDataCalls{0};
    std::atomic<bool> authenticatedDuringUserData{false};

private:
    RequestState send(std::initializer_list<std::pair<std::string, std::string>> items, const AbortSignal& abortSignal,
        http::HttpResponse& response, int retryCount)
    {
        http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::High);
        request.method = http::HttpMethod::Get;
        request.endpoint = http::ServiceEndpoint{http::Scheme::Http, "127.0.0.1", m_port};
        request.path = QStringLiteral("token");
        request.timeout = std::chrono::seconds(2);
        for (const auto& [key, value] : items) {
            request.query.add(key, value);
        }
        request.query.add("retry", std::to_string(retryCount));
        return http::synchronous_request::perform(m_manager, request, response, 0, abortSignal);
    }

    http::HttpClientManager& m_manager;
    std::uint16_t m_port;
};

std::string tokenBody(std::uint64_t expiresIn = 3600, const std::string& refresh = "refresh-token-two")
{
    return R"({"access_token":"access-token-one","refresh_token":")" + refresh + R"(","user_id":42,"expires_in":)"
        + std::to_string(expiresIn) + "}";
}

ScriptedReply badRequest(const std::string& body)
{
    return ScriptedReply::ofStatus(400, body).withHeader("Content-Type", "application/json");
}

class AuthenticatorTest : public ::testing::Test {
protected:
    void build(Optional<std::string> stored = Optional<std::string>("refresh-token-one"))
    {
        record = std::make_shared<testing::TokenRecord>(std::move(stored));
        authenticator = std::make_unique<LoopbackAuthenticator>(
            http.manager, clock, record, online, server.port(test_support::Listener::Http));
        http.authenticator = authenticator.get();
        events = std::make_unique<testing::SignalLog>(*authenticator);
    }

    void TearDown() override
    {
        http.authenticator = nullptr;
        events.reset();
        authenticator.reset();
    }

    // Auto sign-in with the stored token, to its end.
    void signInAutomatically()
    {
        authenticator->signInWithPersistedTokenInternal();
        ASSERT_TRUE(pumpUntilIdle(*authenticator));
    }

    [[nodiscard]] std::vector<std::string> lines() const { return test_support::logLines(log); }
    [[nodiscard]] bool logged(const std::string& line) const
    {
        const std::vector<std::string> all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    [[nodiscard]] std::size_t linesStartingWith(const std::string& prefix) const
    {
        const std::vector<std::string> all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&prefix](const std::string& line) { return line.starts_with(prefix); }));
    }
    [[nodiscard]] std::size_t tokenRequests() const { return server.requestsTo("/token").size(); }
    [[nodiscard]] Optional<std::chrono::seconds> timerInterval() const
    {
        const auto timer = authenticator->accessTokenTimer();
        return timer.hasValue() ? Optional<std::chrono::seconds>(timer.value().interval)
                                : Optional<std::chrono::seconds>();
    }

    test_support::DefaultLoggerCapture log;
    test_support::TestHttpServer server;
    test_support::ManualSteadyClock clock;
    testing::FixedOnlineState online;
    testing::ManagerWithAuthenticator http;
    std::shared_ptr<testing::TokenRecord> record;
    std::unique_ptr<LoopbackAuthenticator> authenticator;
    std::unique_ptr<testing::SignalLog> events;
};

TEST_F(AuthenticatorTest, finishingASignInOffTheUiThreadStopsACheckedBuild)
{
    if (!threads::uiThreadChecksEnabled()) {
        GTEST_SKIP() << "release builds do not check the thread";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    build();
    test_support::ChildWatchdog watchdog("the death test's child");
    watchdog.watchNewChildren();
    EXPECT_DEATH(
        {
            threads::recordUiThread();
            std::thread([this] {
                authenticator->finishSignIn(AuthenticationMethod::AuthorizationCode, SignInResult());
            }).join();
        },
        "Authenticator::finishSignIn\\(.*\\) may only be called on the UI thread");
}

struct TokenLoopCase {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::vector<std::string> events;
    std::size_t requests;
    bool tokenKept;
    bool authenticated;
    std::vector<std::string> expectedLines;
};

TEST_F(AuthenticatorTest, theTokenLoopTurnsEveryAnswerIntoItsOutcome)
{
    const std::string failed = "finished:PersistedCredentials:Failed";
    const std::vector<TokenLoopCase> cases = {
        {"success", {ScriptedReply::ok(tokenBody(), "application/json")},
            {"started", "finished:PersistedCredentials:Success"}, 1, true, true,
            {"Attempting to auto sign-in, with the persisted refresh token."}},
        {"error in a 200 answer", {ScriptedReply::ok(R"({"error_description":"broken"})", "application/json")},
            {"started", failed}, 1, true, false,
            {R"(There was an error received while signing in. Response: {"error_description":"broken"})"}},
        {"200 without JSON", {ScriptedReply::ok("<html>", "text/html")}, {"started", failed}, 1, true, false,
            {"Unable to deserialize the auth response."}},
        {"invalid_grant", {badRequest(R"({"error":"invalid_grant"})")}, {"started", failed}, 1, false, false,
            {"Received 400 - invalid_grant. Forgetting refresh_token...",
                R"(Error '400 - Bad Request' during sign-in request: {"error":"invalid_grant"})"}},
        {"no linked account", {badRequest(R"({"error":"x","error_description":"No linked account"})")},
            {"started", "cancelled"}, 1, true, false, {"Received 400 - No linked account. Sign in cancelled."}},
        {"denied", {badRequest(R"({"error":"The end user denied the authorization request"})")},
            {"started", "cancelled"}, 1, true, false, {"Received 400 - Invalid Platform Token. Sign in cancelled."}},
        {"expired platform token twice",
            {badRequest(R"({"error":"expired_platform_token"})"), badRequest(R"({"error":"expired_platform_token"})"),
                ScriptedReply::ok(tokenBody(), "application/json")},
            {"started", "finished:PersistedCredentials:Success"}, 3, true, true,
            {"Received 400 - Expired Platform Token. Retrying 1 out of 2.",
                "Received 400 - Expired Platform Token. Retrying 2 out of 2."}},
        {"expired platform token for ever", {badRequest(R"({"error":"expired_platform_token"})")}, {"started", failed},
            3, true, false,
            {R"(Error '400 - Bad Request' during sign-in request: {"error":"expired_platform_token"})"}},
        {"400 without JSON", {ScriptedReply::ofStatus(400, "nope")}, {"started", failed}, 1, true, false,
            {"Error '400 - Bad Request' during sign-in request: n...e"}},
        {"server error", {ScriptedReply::ofStatus(500, "down")}, {"started", failed}, 1, true, false,
            {"Error '500 - Internal Server Error' during sign-in request: d...n"}},
    };
    for (const TokenLoopCase& row : cases) {
        SCOPED_TRACE(row.name);
        server.reset();
        server.script("GET", "/token", row.replies);
        http.manager.resetAuthentication();
        build();
        signInAutomatically();

        EXPECT_EQ(events->events(), row.events);
        EXPECT_EQ(tokenRequests(), row.requests);
        EXPECT_EQ(record->token().hasValue(), row.tokenKept);
        EXPECT_EQ(http.manager.isAuthenticated(), row.authenticated);
        EXPECT_EQ(timerInterval().hasValue(), row.authenticated);
        for (const std::string& line : row.expectedLines) {
            EXPECT_TRUE(logged(line)) << line;
        }
        const auto requests = server.requestsTo("/token");
        for (std::size_t index = 0; index < requests.size(); ++index) {
            EXPECT_EQ(requests[index].queryItem("retry"), std::to_string(index));
            EXPECT_EQ(requests[index].queryItem("refresh_token"), "refresh-token-one");
        }
        TearDown();
    }
}

TEST_F(AuthenticatorTest, aTokenInAFailedAnswerIsNeverLoggedWhole)
{
    const std::string secret = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiI0MjQyIn0.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg";
    const std::string shortened = fundamentals::abbreviateMiddle(secret);
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"JSON refusal", badRequest(R"({"error":"invalid_request","access_token":")" + secret + "\"}"),
            R"(Error '400 - Bad Request' during sign-in request: {"error":"invalid_request","access_token":")"
                + shortened + "\"}"},
        {"error in a 200 answer",
            ScriptedReply::ok(R"({"error":"x","refresh_token":")" + secret + "\"}", "application/json"),
            R"(There was an error received while signing in. Response: {"error":"x","refresh_token":")" + shortened
                + "\"}"},
        // What is kept of a page must not start a forged line of its own. It comes before the 5xx
        // answer, after which the client holds the next request back.
        {"a page over lines", ScriptedReply::ofStatus(400, "<p>\nINFO forged</p>"),
            "Error '400 - Bad Request' during sign-in request: <p>\\n...</p>"},
        {"plain text", ScriptedReply::ofStatus(500, secret),
            "Error '500 - Internal Server Error' during sign-in request: " + shortened},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.reset();
        server.script("GET", "/token", {row.reply});
        build();
        signInAutomatically();

        EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "finished:PersistedCredentials:Failed"}));
        EXPECT_TRUE(logged(row.line)) << row.line;
        for (const std::string& line : lines()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        TearDown();
    }
}

TEST_F(AuthenticatorTest, aRequestThatNeverCompletesEndsTimedOut)
{
    build();
    server.stop();
    signInAutomatically();
    EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "finished:PersistedCredentials:TimedOut"}));
    EXPECT_TRUE(logged("The exchange token request is not ready."));
    EXPECT_TRUE(record->token().hasValue());
}

TEST_F(AuthenticatorTest, theTimerRunsForThreeQuartersOfTheTokenLifetime)
{
    for (const auto& [expiresIn, interval] : {std::pair{3600, 2700}, std::pair{301, 225}, std::pair{1, 0}}) {
        SCOPED_TRACE(expiresIn);
        server.reset();
        server.script("GET", "/token", {ScriptedReply::ok(tokenBody(expiresIn), "application/json")});
        build();
        signInAutomatically();
        ASSERT_EQ(timerInterval(), Optional<std::chrono::seconds>(std::chrono::seconds(interval)));
        EXPECT_EQ(record->token(), Optional<std::string>("refresh-token-two"));
        TearDown();
    }

    server.reset();
    server.script("GET", "/token", {ScriptedReply::ok(tokenBody(3600), "application/json")});
    build();
    signInAutomatically();
    clock.advance(2699s);
    EXPECT_FALSE(authenticator->accessTokenTimer().value().isExpired());
    clock.advance(1s);
    EXPECT_TRUE(authenticator->accessTokenTimer().value().isExpired());
}

TEST_F(AuthenticatorTest, aRefreshRenewsTheTokensTheTimerAndTheStoredToken)
{
    server.script("GET", "/token",
        {ScriptedReply::ok(tokenBody(3600), "application/json"),
            ScriptedReply::ok(tokenBody(600, "refresh-token-three"), "application/json")});
    build();
    signInAutomatically();
    events->clear();
    clock.advance(2700s);

    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));

    EXPECT_EQ(events->events(), std::vector<std::string>{"refreshed"});
    ASSERT_EQ(tokenRequests(), 2u);
    EXPECT_EQ(server.requestsTo("/token")[1].queryItem("refresh_token"), "refresh-token-two");
    EXPECT_EQ(record->token(), Optional<std::string>("refresh-token-three"));
    EXPECT_EQ(timerInterval(), Optional<std::chrono::seconds>(450s));
    EXPECT_FALSE(authenticator->accessTokenTimer().value().isExpired());
    EXPECT_TRUE(http.manager.isAuthenticated());
    EXPECT_TRUE(logged("Successfully refreshed the access token. Setting the access token timer to a new "
                       "expiration of 450s."));
}

TEST_F(AuthenticatorTest, aRefreshIsSkippedWhileBusyOrWithoutAToken)
{
    server.script("GET", "/token", {ScriptedReply::ok(tokenBody(), "application/json").withDelayBeforeHeaders(300ms)});
    build();
    authenticator->signInWithPersistedTokenInternal();
    authenticator->refreshAccessToken();
    EXPECT_EQ(
        linesStartingWith("Won't refresh access token due to pending operations: Executor 'Authenticator executor'"),
        1u);
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_EQ(tokenRequests(), 1u);

    record->set({});
    authenticator->refreshAccessToken();
    EXPECT_FALSE(authenticator->executor().hasOperations());
    EXPECT_TRUE(logged("Won't refresh the access token as the refresh token has no value."));
    EXPECT_EQ(tokenRequests(), 1u);
}

TEST_F(AuthenticatorTest, aFailedRefreshKeepsTheUserAndInvalidGrantDisarmsTheTimer)
{
    server.script("GET", "/token",
        {ScriptedReply::ok(tokenBody(), "application/json"), ScriptedReply::ofStatus(400, "busy"),
            badRequest(R"({"error":"invalid_grant"})")});
    build();
    signInAutomatically();
    clock.advance(2700s);

    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_TRUE(logged("Failed to refresh the access token. SignInResult: Failed."));
    EXPECT_TRUE(http.manager.isAuthenticated());
    EXPECT_TRUE(authenticator->accessTokenTimer().value().isExpired());

    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_FALSE(record->token().hasValue());
    EXPECT_FALSE(authenticator->accessTokenTimer().hasValue());
    EXPECT_TRUE(events->events().back() != "refreshed");
}

TEST_F(AuthenticatorTest, aSignInThatFailsAfterTheHandOverTakesTheTokensBack)
{
    struct Case {
        const char* name;
        std::string body;
        bool userData;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"user data missing", tokenBody(), false, "There was an error while fetching the user info."},
        {"parser throws", R"({"parser_throws":1,"refresh_token":"r"})", true, "Failed to sign-in. "},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        server.reset();
        server.script("GET", "/token", {ScriptedReply::ok(row.body, "application/json")});
        build();
        authenticator->userDataAvailable = row.userData;
        signInAutomatically();

        EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "finished:PersistedCredentials:Failed"}));
        EXPECT_FALSE(http.manager.isAuthenticated());
        EXPECT_FALSE(authenticator->accessTokenTimer().hasValue());
        // The player's stored token is no lost authentication.
        EXPECT_EQ(record->removals(), 0);
        EXPECT_EQ(linesStartingWith(row.line), 1u);
        TearDown();
    }
}

TEST_F(AuthenticatorTest, theUserDataIsFetchedOnlyWhenTheAnswerLacksIt)
{
    server.script("GET", "/token",
        {ScriptedReply::ok(
             R"({"refresh_token":"r","user_id":7,"username":"n","email":"e@x","expires_in":60})", "application/json"),
            ScriptedReply::ok(tokenBody(), "application/json")});
    build();
    signInAutomatically();
    EXPECT_EQ(authenticator->userDataCalls.load(), 0);

    authenticator->signInWithAuthorizationCode("code", "ignored");
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_EQ(authenticator->userDataCalls.load(), 1);
    EXPECT_TRUE(authenticator->authenticatedDuringUserData.load());
    ASSERT_EQ(events->results().size(), 2u);
    EXPECT_EQ(events->results()[1].userName, "player");
    EXPECT_EQ(events->results()[1].userId, 42u);
}

TEST_F(AuthenticatorTest, signOutKeepsTheStoredTokenAndLostAuthenticationForgetsIt)
{
    server.script("GET", "/token", {ScriptedReply::ok(tokenBody(), "application/json")});
    build();
    signInAutomatically();
    events->clear();

    authenticator->signOut();
    EXPECT_EQ(events->events(), std::vector<std::string>{"signedOut"});
    EXPECT_FALSE(http.manager.isAuthenticated());
    EXPECT_FALSE(authenticator->accessTokenTimer().hasValue());
    EXPECT_EQ(record->token(), Optional<std::string>("refresh-token-two"));
    EXPECT_EQ(record->removals(), 0);

    signInAutomatically();
    events->clear();
    // The service declares the credentials invalid.
    http.manager.resetAuthentication();
    EXPECT_EQ(events->events(), std::vector<std::string>{"signedOut"});
    EXPECT_FALSE(record->token().hasValue());
    EXPECT_FALSE(authenticator->accessTokenTimer().hasValue());
    authenticator->refreshAccessToken();
    EXPECT_FALSE(authenticator->executor().hasOperations());
}

TEST_F(AuthenticatorTest, tokensRefreshedByTheManagerRestartTheTimer)
{
    build();
    emit http.manager.accessTokenRefreshed(http::AuthenticationTokens(
        "access", "refresh-from-manager", 5, 301, {}, http::AuthenticationTokens::Status::Success));
    emit http.manager.accessTokenRefreshed(http::AuthenticationTokens(
        "access", "refresh-failed", 5, 9000, {}, http::AuthenticationTokens::Status::Failed));
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_EQ(timerInterval(), Optional<std::chrono::seconds>(225s));
    EXPECT_EQ(record->token(), Optional<std::string>("refresh-from-manager"));
    EXPECT_TRUE(logged("Resetting the access token timer to the new expiration of 225s."));
}

TEST_F(AuthenticatorTest, theManagersRefresherUsesTheStoredTokenOrElseTheOneItIsGiven)
{
    server.script("GET", "/token", {ScriptedReply::ok(tokenBody(600), "application/json")});
    build();
    // On a thread of its own, as the manager's threads call it.
    const auto refreshOnAnotherThread = [this] {
        http::AuthenticationTokens tokens;
        std::thread([&] {
            tokens = authenticator->legacyRefreshAccessToken(http.manager, "given-token", "id", "secret", {});
        }).join();
        return tokens;
    };
    const http::AuthenticationTokens stored = refreshOnAnotherThread();
    EXPECT_EQ(stored.status, http::AuthenticationTokens::Status::Success);
    EXPECT_EQ(stored.refreshToken, "refresh-token-two");
    EXPECT_EQ(stored.expiresIn, 600);

    record->set({});
    const http::AuthenticationTokens given = refreshOnAnotherThread();
    EXPECT_EQ(given.status, http::AuthenticationTokens::Status::Success);
    const auto requests = server.requestsTo("/token");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].queryItem("refresh_token"), "refresh-token-one");
    EXPECT_EQ(requests[1].queryItem("refresh_token"), "given-token");
    EXPECT_EQ(linesStartingWith("The internal refresh token is empty"), 1u);
    // Nothing is saved and no timer is touched here.
    EXPECT_EQ(record->saves(), 0);
    EXPECT_FALSE(authenticator->accessTokenTimer().hasValue());
}

TEST_F(AuthenticatorTest, anAbortedSignInEndsCancelledBeforeItsFirstRequest)
{
    build();
    AbortSignal aborted;
    aborted.abort(fundamentals::AbortReason::ClientShutdown);
    const SignInResult result = authenticator->requestTokens(
        aborted, [](const AbortSignal&, http::HttpResponse&, int) { return Authenticator::RequestState::Succeeded; });
    EXPECT_EQ(result.state, State::Cancelled);
    EXPECT_TRUE(logged("Sign-in was aborted."));
    EXPECT_EQ(tokenRequests(), 0u);
}

} // namespace
} // namespace zel::authentication
