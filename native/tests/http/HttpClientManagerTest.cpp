#include "zel/http/HttpClientManager.h"

#include "zel/http/internals/ManagerAccess.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/scheduling/SleepController.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http/RecordingResponseListener.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zel::http {
namespace {

using namespace std::chrono_literals;
using test_support::RecordingResponseListener;
using test_support::ScriptedReply;
using Status = AuthenticationTokens::Status;

const fundamentals::PauseSignal& neverPaused()
{
    static const fundamentals::PauseSignal signal;
    return signal;
}

AuthenticationTokens freshTokens(std::string access, std::int64_t expiresIn = 3600)
{
    return AuthenticationTokens(std::move(access), "refresh-token-0123456789", 7, expiresIn,
        fundamentals::Optional<std::string>("session"), Status::Success);
}

class HttpClientManagerTest : public ::testing::Test {
protected:
    void build(const fundamentals::SteadyClock* clock = nullptr, std::uint64_t downloadWorkers = 0,
        std::uint64_t normalWorkers = 1)
    {
        m_manager = std::make_unique<HttpClientManager>(
            HttpClientManagerSettings{.clientId = "12345678901234567",
                .clientSecret = "client-secret",
                .downloadWorkerCount = downloadWorkers,
                .pauseSignal = neverPaused(),
                .sleepController = m_sleepController,
                .normalWorkerCount = normalWorkers,
                .userAgent = std::string("ZELtest/1.0"),
                .refresher =
                    [this](RequestSender&, const std::string&, std::string_view, std::string_view,
                        const fundamentals::Optional<std::string>&) {
                        ++m_refreshes;
                        return freshTokens("new-access-token-123456");
                    }},
            nullptr, clock);
        QObject::connect(m_manager.get(), &HttpClientManager::accessTokenExpired, [this] { ++m_expired; });
        QObject::connect(m_manager.get(), &HttpClientManager::authLost, [this] { ++m_lost; });
        QObject::connect(m_manager.get(), &HttpClientManager::authSuccess, [this] { ++m_success; });
        QObject::connect(m_manager.get(), &HttpClientManager::accessTokenRefreshed, [this] { ++m_refreshed; });
    }

    HttpRequest requestTo(const std::string& path)
    {
        HttpRequest request(HttpRequest::AuthorizationMode::Header, HttpRequest::Priority::Medium);
        request.method = HttpMethod::Get;
        request.endpoint.scheme = Scheme::Http;
        request.endpoint.host = "127.0.0.1";
        request.endpoint.port = m_server.port(test_support::Listener::Http);
        request.path = QString::fromStdString(path);
        return request;
    }

    test_support::LogCapture m_log{logging::defaultLoggerName()};
    test_support::TestHttpServer m_server;
    scheduling::SleepController m_sleepController;
    std::atomic<int> m_refreshes{0};
    std::atomic<int> m_expired{0};
    std::atomic<int> m_lost{0};
    std::atomic<int> m_success{0};
    std::atomic<int> m_refreshed{0};
    std::unique_ptr<HttpClientManager> m_manager;
};

TEST_F(HttpClientManagerTest, theExpirySignalComesOnceShortlyAfterTheTokenRunsOut)
{
    test_support::ManualSteadyClock clock;
    build(&clock);
    EXPECT_FALSE(m_manager->isAuthenticated());
    EXPECT_EQ(m_manager->tokenState(), TokenState::NotAvailable);
    EXPECT_FALSE(m_manager->hasValidAccessToken());

    m_manager->setAsAuthenticated(freshTokens("access-token-abcdef", 60));
    EXPECT_TRUE(m_manager->isAuthenticated());
    EXPECT_TRUE(m_manager->hasValidAccessToken());
    clock.advance(60s);
    // While the token holds, the checker reads the clock once a round: after three reads at the
    // expiry itself, two whole rounds have looked at it.
    ASSERT_TRUE(clock.waitForReadsAtNow(3)) << "the checker stopped reading the clock: it took the token for expired";
    EXPECT_EQ(m_expired.load(), 0);
    clock.advance(1ns);
    ASSERT_TRUE(test_support::pollUntil([&] { return m_expired.load() == 1; }));
    // An invalid token keeps the checker off the clock, so only its rounds on the wall clock can
    // show that no second signal follows.
    EXPECT_TRUE(test_support::holdsThroughout(3 * HttpClientManager::period, [&] { return m_expired.load() == 1; }));
    EXPECT_FALSE(m_manager->isAuthenticated());
    EXPECT_EQ(m_manager->tokenState(), TokenState::Invalid);
    EXPECT_EQ(m_success.load() + m_refreshed.load() + m_lost.load(), 0);
    m_manager.reset();
}

TEST_F(HttpClientManagerTest, clearingSignalsLossOnlyWhenTokensWereThere)
{
    build();
    m_manager->clearAuthentication();
    EXPECT_EQ(m_lost.load(), 0);
    m_manager->resetAuthentication();
    EXPECT_EQ(m_lost.load(), 1);
    m_manager->setAsAuthenticated(freshTokens("access-token-abcdef"));
    m_manager->clearAuthentication();
    EXPECT_EQ(m_lost.load(), 2);
    EXPECT_FALSE(m_manager->isAuthenticated());
    m_manager->setAsAuthenticatedOffline(42);
    EXPECT_EQ(m_manager->userId(), 42U);
    EXPECT_FALSE(m_manager->isAuthenticated());
}

TEST_F(HttpClientManagerTest, aRefreshForAWaitingRequestSignalsRefreshedAndTheSchedulerSendsIt)
{
    m_server.script("GET", "/data", {ScriptedReply::ok("d")});
    build();
    m_manager->setAsAuthenticated(freshTokens("old-access-token-abcdef"));
    internals::ManagerAccess::client(*m_manager).changeTokenState(TokenState::Invalid);
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("data");
    m_manager->send(request, listener);
    EXPECT_EQ(m_refreshed.load(), 1);
    EXPECT_EQ(m_success.load(), 0);
    EXPECT_TRUE(m_manager->isAuthenticated());
    ASSERT_TRUE(listener->waitForOutcomes());
    EXPECT_TRUE(listener->outcomes().front().succeeded());
    EXPECT_EQ(m_server.requestsTo("/data").at(0).header("Authorization"), "Bearer new-access-token-123456");
}

TEST_F(HttpClientManagerTest, tokenGettersServeSeveralThreadsWhileTheOwnerChangesTheTokens)
{
    build();
    const std::string session = "session-0123456789abcdef";
    const AuthenticationTokens signedIn("access-token-abcdef", "refresh-token-0123456789", 7, 3600,
        fundamentals::Optional<std::string>(session), Status::Success);
    std::atomic<bool> done{false};
    std::atomic<int> wrongValues{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const auto& id = m_manager->sessionId();
                if (id.hasValue() && id.value() != session) {
                    ++wrongValues;
                }
                const std::string& access = m_manager->accessToken();
                if (!access.empty() && access != signedIn.accessToken) {
                    ++wrongValues;
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        m_manager->setAsAuthenticated(signedIn);
        EXPECT_EQ(m_manager->sessionId(), fundamentals::Optional<std::string>(session));
        m_manager->resetAuthentication();
        EXPECT_FALSE(m_manager->sessionId().hasValue());
    }
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrongValues.load(), 0);
}

TEST_F(HttpClientManagerTest, bandwidthControlsActOnlyWithADownloadPool)
{
    build();
    m_manager->setBandwidthLimit(fundamentals::Optional<BytesPerSecond>());
    EXPECT_FALSE(m_log.contains("Changed the bandwidth limit"));
    EXPECT_FALSE(m_manager->isBandwidthLimitEnabled());
    m_manager.reset();

    build(nullptr, 1);
    m_manager->setBandwidthLimit(fundamentals::Optional<BytesPerSecond>());
    EXPECT_TRUE(m_log.contains("Changed the bandwidth limit in the"));
    EXPECT_FALSE(m_log.contains("Bandwidth limit switched off."));
    m_manager->setBandwidthLimit(fundamentals::Optional<BytesPerSecond>(BytesPerSecond{1000}));
    EXPECT_TRUE(m_manager->isBandwidthLimitEnabled());
    m_manager->setBandwidthLimit(fundamentals::Optional<BytesPerSecond>());
    EXPECT_TRUE(m_log.contains("Bandwidth limit switched off."));
    EXPECT_FALSE(m_manager->isBandwidthLimitEnabled());
}

TEST_F(HttpClientManagerTest, sleepAndWakeOnlyLogAndDestructionJoinsPromptly)
{
    m_server.script("GET", "/data", {ScriptedReply::ok("d")});
    build();
    emit m_sleepController.sleep();
    emit m_sleepController.wake(5s);
    EXPECT_TRUE(m_log.contains("Sleep occurred. Should stop HttpClientManager."));
    EXPECT_TRUE(m_log.contains("Wake occurred. Should restart HttpClientManager."));
    m_manager->setAsAuthenticated(freshTokens("access-token-abcdef"));
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("data");
    m_manager->send(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes());
    const auto before = std::chrono::steady_clock::now();
    m_manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(m_log.contains("Destruction of HTTP client manager completed."));
}

// The program's end while its requests are in flight: each worker ends its request, a refused
// token's retry included (its listener sends again through the client that is going), against
// a client that is whole until they all have stopped. Whenever the end comes, nothing dies of it.
TEST_F(HttpClientManagerTest, endingWhileRequestsAreInFlightEndsEachOnceAndNeverCrashes)
{
    m_server.script("GET", "/slow", {ScriptedReply::ok("s").withDelayBeforeHeaders(20ms)});
    m_server.script("GET", "/refused", {ScriptedReply::ofStatus(401).withDelayBeforeHeaders(10ms)});
    constexpr int rounds = 25;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        build(nullptr, 2, 3);
        m_manager->setAsAuthenticated(freshTokens("access-token-abcdef"));
        std::vector<std::shared_ptr<RecordingResponseListener>> listeners;
        for (int count = 0; count < 12; ++count) {
            HttpRequest request = requestTo(count % 3 == 0 ? "refused" : "slow");
            if (count % 4 == 1) {
                request.queueType = HttpRequest::QueueType::GameDownload;
            }
            listeners.push_back(std::make_shared<RecordingResponseListener>());
            m_manager->send(request, listeners.back());
        }
        const std::size_t before = m_server.requests().size();
        // Later in each round, so that the end meets each step of a request somewhere.
        ASSERT_TRUE(m_server.waitForRequests(before + 1 + static_cast<std::size_t>(round % 6)));

        m_manager.reset();

        for (const auto& listener : listeners) {
            EXPECT_LE(listener->outcomes().size(), 1U);
        }
    }
}

} // namespace
} // namespace zel::http
