#include "zel/http/internals/AuthenticatedHttpClient.h"

#include "zel/error_handling/TracedError.h"
#include "zel/http/HttpResponse.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/problem_reports/ProblemReportSender.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http/RecordingResponseListener.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::http::internals {
namespace {

using namespace std::chrono_literals;
using test_support::RecordingResponseListener;
using test_support::ScriptedReply;
using ErrorType = ResponseListener::ErrorType;
using Status = AuthenticationTokens::Status;

const fundamentals::PauseSignal& notPaused()
{
    static const fundamentals::PauseSignal signal;
    return signal;
}

// Records the token events by name.
class RecordingAuthenticationListener : public AuthenticationListener {
public:
    void onAuthenticated(const AuthenticationTokens& /*tokens*/) override { record("authenticated"); }
    void onAuthenticationFailed(const AuthenticationTokens& /*tokens*/) override { record("failed"); }
    void onAuthenticationLost() override { record("lost"); }
    void onAccessTokenRefreshed(const AuthenticationTokens& /*tokens*/) override { record("refreshed"); }
    void onAccessTokenRefreshFailed(const AuthenticationTokens& /*tokens*/) override { record("refreshFailed"); }
    void onAccessTokenExpired() override { record("expired"); }

    [[nodiscard]] std::vector<std::string> events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void record(std::string event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    mutable std::mutex m_mutex; // guards m_events
    std::vector<std::string> m_events;
};

AuthenticationTokens tokens(std::string access, Status status = Status::Success, std::int64_t expiresIn = 3600)
{
    return AuthenticationTokens(std::move(access), "refresh-token-0123456789", 7, expiresIn,
        fundamentals::Optional<std::string>("session"), status);
}

class AuthenticatedHttpClientTest : public ::testing::Test {
protected:
    AuthenticatedHttpClientTest() { makeClient(fundamentals::processSteadyClock()); }
    ~AuthenticatedHttpClientTest() override
    {
        m_releasing = false;
        if (m_releaser.joinable()) {
            m_releaser.join();
        }
        m_client.reset();
    }

    void makeClient(const fundamentals::SteadyClock& clock)
    {
        m_client = std::make_unique<AuthenticatedHttpClient>("12345678901234567", "client-secret", clock,
            fundamentals::Optional<std::string>("ZELtest/1.0"), 0, fundamentals::Optional<BytesPerSecond>(),
            notPaused(), fundamentals::Optional<std::string>(), 1, m_listener,
            [this](RequestSender& /*sender*/, const std::string& refreshToken, std::string_view clientId,
                std::string_view /*secret*/, const fundamentals::Optional<std::string>& /*sessionId*/) {
                ++m_refreshes;
                EXPECT_EQ(refreshToken, "refresh-token-0123456789");
                EXPECT_EQ(clientId, "12345678901234567");
                return m_refresh();
            });
    }

    // Stands in for the manager's scheduler thread.
    void releaseWhileValid()
    {
        m_releasing = true;
        m_releaser = std::thread([this] {
            while (m_releasing) {
                if (m_client->deferredRequestCount() != 0 && m_client->tokenState() == TokenState::Valid) {
                    m_client->sendDeferredRequests();
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }

    HttpRequest requestTo(const std::string& path, HttpRequest::AuthorizationMode mode)
    {
        HttpRequest request(mode, HttpRequest::Priority::Medium);
        request.method = HttpMethod::Get;
        request.endpoint.scheme = Scheme::Http;
        request.endpoint.host = "127.0.0.1";
        request.endpoint.port = m_server.port(test_support::Listener::Http);
        request.path = QString::fromStdString(path);
        return request;
    }

    void signInThenInvalidate()
    {
        m_client->setAuthenticated(tokens("old-access-token-abcdef"));
        m_client->changeTokenState(TokenState::Invalid);
    }

    test_support::LogCapture m_log{logging::defaultLoggerName()};
    test_support::TestHttpServer m_server;
    std::shared_ptr<RecordingAuthenticationListener> m_listener = std::make_shared<RecordingAuthenticationListener>();
    std::function<AuthenticationTokens()> m_refresh = [] { return tokens("new-access-token-123456"); };
    std::atomic<int> m_refreshes{0};
    std::unique_ptr<AuthenticatedHttpClient> m_client;
    std::atomic<bool> m_releasing{false};
    std::thread m_releaser;
};

TEST_F(AuthenticatedHttpClientTest, beforeSignInOnlyRequestsWithoutAuthorizationGo)
{
    m_server.script("GET", "/open", {ScriptedReply::ok("a")});
    auto open = std::make_shared<RecordingResponseListener>();
    HttpRequest plain = requestTo("open", HttpRequest::AuthorizationMode::None);
    m_client->send(plain, open);
    ASSERT_TRUE(open->waitForOutcomes());
    EXPECT_TRUE(open->outcomes().front().succeeded());
    EXPECT_FALSE(m_server.requestsTo("/open").at(0).header("Authorization").has_value());

    auto closed = std::make_shared<RecordingResponseListener>();
    HttpRequest withHeader = requestTo("private/thing", HttpRequest::AuthorizationMode::Header);
    m_client->send(withHeader, closed);
    // At once, on this thread.
    ASSERT_EQ(closed->outcomes().size(), 1U);
    EXPECT_EQ(closed->outcomes().front().error.value(), ErrorType::Other);
    EXPECT_TRUE(m_log.contains("No request should be sent before any login action. Resource: private/thing"));
    EXPECT_EQ(m_client->deferredRequestCount(), 0U);
    EXPECT_EQ(m_server.requests().size(), 1U);
}

TEST_F(AuthenticatedHttpClientTest, manyThreadsWhileInvalidShareOneRefreshThenCarryTheNewHeader)
{
    constexpr std::size_t senders = 50;
    m_server.script("GET", "/data", {ScriptedReply::ok("d")});
    signInThenInvalidate();
    m_refresh = [this] {
        // Holds the refresh until every other sender waits behind it.
        EXPECT_TRUE(test_support::pollUntil([this] { return m_client->deferredRequestCount() >= senders; }));
        return tokens("new-access-token-123456");
    };
    auto listener = std::make_shared<RecordingResponseListener>();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < senders; ++i) {
        threads.emplace_back([&] {
            HttpRequest request = requestTo("data", HttpRequest::AuthorizationMode::Header);
            m_client->send(request, listener);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(m_refreshes.load(), 1);
    EXPECT_EQ(m_client->tokenState(), TokenState::Valid);
    m_client->sendDeferredRequests();
    ASSERT_TRUE(listener->waitForOutcomes(senders));
    const auto requests = m_server.requestsTo("/data");
    ASSERT_EQ(requests.size(), senders);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Authorization"), "Bearer new-access-token-123456");
    }
    EXPECT_THAT(m_listener->events(), ::testing::ElementsAre("refreshed"));
    // No token reaches the log whole.
    for (const auto& line : m_log.lines()) {
        EXPECT_EQ(line.find("new-access-token-123456"), std::string::npos) << line;
        EXPECT_EQ(line.find("refresh-token-0123456789"), std::string::npos) << line;
    }
}

TEST_F(AuthenticatedHttpClientTest, eachRefreshOutcomeDecidesWhatBecomesOfTheWaitingRequests)
{
    struct Case {
        Status status;
        std::vector<std::string> events;
        bool requestsFail;
    };
    const std::vector<Case> cases{
        {Status::Success, {"refreshed"}, false},
        {Status::Failed, {"refreshFailed"}, true},
        {Status::Denied, {"refreshFailed"}, true},
        {Status::InvalidRequest, {"lost"}, true},
        // Nothing refreshes any more, so waiting would last for ever.
        {Status::TimedOut, {}, true},
        {Status::Cancelled, {}, true},
    };
    m_server.script("GET", "/data", {ScriptedReply::ok("d")});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.status));
        m_listener = std::make_shared<RecordingAuthenticationListener>();
        makeClient(fundamentals::processSteadyClock());
        signInThenInvalidate();
        m_refresh = [&] { return tokens("new-access-token-123456", testCase.status); };
        test_support::LogCapture log{logging::defaultLoggerName()};
        auto first = std::make_shared<RecordingResponseListener>();
        auto second = std::make_shared<RecordingResponseListener>();
        HttpRequest a = requestTo("data", HttpRequest::AuthorizationMode::Header);
        HttpRequest b = requestTo("data", HttpRequest::AuthorizationMode::QueryParameter);
        // The second waits behind the first: the refresh runs on the first one's call.
        m_refresh = [&, inner = m_refresh] {
            m_client->sendAfter(0ms, b, second);
            return inner();
        };
        m_client->send(a, first);
        EXPECT_THAT(m_listener->events(), ::testing::ElementsAreArray(testCase.events));
        if (testCase.requestsFail) {
            EXPECT_EQ(m_client->deferredRequestCount(), 0U);
            ASSERT_EQ(first->outcomes().size(), 1U);
            ASSERT_EQ(second->outcomes().size(), 1U);
            EXPECT_EQ(first->outcomes().front().error.value(), ErrorType::Other);
            EXPECT_EQ(second->outcomes().front().error.value(), ErrorType::Other);
            EXPECT_TRUE(log.contains("Failing 2 scheduled requests"));
            EXPECT_EQ(m_client->tokenState(), TokenState::Invalid);
        } else {
            EXPECT_EQ(m_client->deferredRequestCount(), 2U);
            EXPECT_EQ(m_client->tokenState(), TokenState::Valid);
            m_client->sendDeferredRequests();
            ASSERT_TRUE(first->waitForOutcomes());
            ASSERT_TRUE(second->waitForOutcomes());
            EXPECT_TRUE(first->outcomes().front().succeeded());
        }
        m_client.reset();
    }
}

TEST_F(AuthenticatedHttpClientTest, fourUnauthorizedAnswersReachTheListenerOnlyOnTheFourth)
{
    m_server.script("GET", "/denied", {ScriptedReply::ofStatus(401, "no")});
    m_client->setAuthenticated(tokens("access-token-abcdef"));
    m_refresh = [] { return tokens("access-token-abcdef"); };
    releaseWhileValid();
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("denied", HttpRequest::AuthorizationMode::Header);
    m_client->send(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes());
    ASSERT_TRUE(m_server.waitForRequests(4));
    // A fifth request would leave from the client's and the releaser's own threads, which no
    // clock of the test drives: only time shows that none comes.
    EXPECT_TRUE(test_support::holdsThroughout(100ms, [this] { return m_server.requestsTo("/denied").size() == 4; }));
    const auto outcomes = listener->outcomes();
    ASSERT_EQ(outcomes.size(), 1U);
    ASSERT_TRUE(outcomes.front().succeeded());
    EXPECT_EQ(static_cast<int>(outcomes.front().response.value().status.value()), 401);
    EXPECT_THAT(listener->events(), ::testing::ElementsAre(RecordingResponseListener::Event::Success));
    EXPECT_TRUE(m_log.contains(fmt::format("Request {} exceeded authentication retry limit.", request.requestId)));
    EXPECT_EQ(m_refreshes.load(), 3);
}

TEST_F(AuthenticatedHttpClientTest, aRejectedOlderHeaderIsRetriedWithoutInvalidatingTheCurrentToken)
{
    std::atomic<int> seen{0};
    m_server.handle("GET", "/data", [&](const test_support::RecordedRequest& /*request*/) {
        if (seen++ == 0) {
            // The user signed in again while the first request was under way.
            m_client->setAuthenticated(tokens("second-access-token-xyz"));
            return ScriptedReply::ofStatus(401);
        }
        return ScriptedReply::ok("d");
    });
    m_client->setAuthenticated(tokens("first-access-token-abc"));
    releaseWhileValid();
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("data", HttpRequest::AuthorizationMode::Header);
    m_client->send(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes());
    EXPECT_TRUE(listener->outcomes().front().succeeded());
    EXPECT_EQ(m_client->tokenState(), TokenState::Valid);
    EXPECT_EQ(m_refreshes.load(), 0);
    const auto requests = m_server.requestsTo("/data");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer first-access-token-abc");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer second-access-token-xyz");
}

TEST_F(AuthenticatedHttpClientTest, aRetriedQueryTokenRequestCarriesOnlyTheNewToken)
{
    std::atomic<int> seen{0};
    m_server.handle("GET", "/data", [&](const test_support::RecordedRequest& /*request*/) {
        if (seen++ == 0) {
            m_client->setAuthenticated(tokens("new-access-token-123456"));
            return ScriptedReply::ofStatus(401);
        }
        return ScriptedReply::ok("d");
    });
    m_client->setAuthenticated(tokens("old-access-token-abcdef"));
    releaseWhileValid();
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("data", HttpRequest::AuthorizationMode::QueryParameter);
    m_client->send(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes());
    EXPECT_TRUE(listener->outcomes().front().succeeded());
    const auto requests = m_server.requestsTo("/data");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].query, "token=old-access-token-abcdef");
    EXPECT_EQ(requests[1].query, "token=new-access-token-123456");
}

TEST_F(AuthenticatedHttpClientTest, theReportValueFollowsTheTokenAndItsExpiry)
{
    test_support::ManualSteadyClock clock;
    makeClient(clock);
    EXPECT_FALSE(m_client->authorizationValue().hasValue());
    m_client->setAuthenticated(tokens("access-token-abcdef", Status::Success, 0));
    EXPECT_EQ(m_client->authorizationValue().value(), "Bearer access-token-abcdef");
    EXPECT_FALSE(m_client->isAccessTokenExpired());
    clock.advance(1ns);
    EXPECT_TRUE(m_client->isAccessTokenExpired());
    EXPECT_FALSE(m_client->authorizationValue().hasValue());
    m_client.reset();
}

TEST_F(AuthenticatedHttpClientTest, theClientHoldsTheReportSendersAuthorizationKeyWhileItLives)
{
    using problem_reports::ProblemReportSender;
    m_client.reset();
    ProblemReportSender::install(
        false, [] { return QString("http://127.0.0.1:9"); }, "master", "ZELlauncher");
    makeClient(fundamentals::processSteadyClock());
    EXPECT_THROW(ProblemReportSender::instance()->registerValueProvider(
                     "Authorization", [] { return fundamentals::Optional<std::string>(); }),
        error_handling::TracedError);
    m_client.reset();
    EXPECT_TRUE(m_log.contains("Unregistering authorisation key provider."));
    EXPECT_NO_THROW(ProblemReportSender::instance()->registerValueProvider(
        "Authorization", [] { return fundamentals::Optional<std::string>(); }));
    ProblemReportSender::uninstall();
}

TEST(TokenStateTest, namesItsStatesAndRefusesOtherNumbers)
{
    EXPECT_EQ(fundamentals::toValueName(TokenState::NotAvailable), "NotAvailable");
    try {
        (void)fundamentals::toValueName(static_cast<TokenState>(9));
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type TokenState(9) to its weak type mapping.");
    }
}

} // namespace
} // namespace zel::http::internals
