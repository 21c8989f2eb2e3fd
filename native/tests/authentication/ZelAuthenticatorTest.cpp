#include "zel/authentication/ZelAuthenticator.h"

#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/http/SynchronousRequest.h"
#include "zel/logging/LoggerConfiguration.h"

#include "AccountServiceValues.h"
#include "tests/authentication/AuthenticatorTesting.h"
#include "tests/support/account_service/ScriptedAccountService.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace zel::authentication {
namespace {

using fundamentals::AbortSignal;
using fundamentals::Optional;
using test_support::DevicePoll;
using test_support::ScriptedAccountService;
using test_support::ScriptedReply;
using testing::pumpUntil;
using testing::pumpUntilIdle;

using account_values::clientId;
using account_values::clientSecret;
using account_values::jsonReply;

class SettableOnlineState : public connectivity::InternetConnectionInterface {
public:
    [[nodiscard]] environment::OnlineStatus onlineStatus() const override { return status.load(); }
    std::atomic<environment::OnlineStatus> status{environment::OnlineStatus::Online};
};

// The Steam client's answer, counted.
class ScriptedExtractor : public environment::PlatformTokenExtractor {
public:
    ScriptedExtractor(const fundamentals::SteadyClock& clock, QByteArray data, std::shared_ptr<std::atomic<int>> asked)
        : PlatformTokenExtractor(clock)
        , m_data(std::move(data))
        , m_asked(std::move(asked))
    {
    }
    [[nodiscard]] const fundamentals::SupportedPlatform& platform() const override
    {
        return fundamentals::platforms::steam;
    }

private:
    Optional<PlatformToken> extract(const AbortSignal&) override
    {
        ++*m_asked;
        return Optional<PlatformToken>(PlatformToken{m_data, "steam_app_ticket"});
    }

    QByteArray m_data;
    std::shared_ptr<std::atomic<int>> m_asked;
};

class ZelAuthenticatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { http::loadCertificates(test_support::testAuthorityPath()); }

    // The traffic and security logs are written only when configured; a player may configure them.
    ZelAuthenticatorTest() { logging::setConfiguredLoggers({{"HttpTraffic", 8}, {"Security", 8}}); }
    ~ZelAuthenticatorTest() override
    {
        stop();
        logging::setConfiguredLoggers({});
    }

    // The launcher's authenticator; with a Steam extractor when there is ticket data.
    void start(Optional<QByteArray> ticket = {})
    {
        ZelAuthenticator::ExtractorFactory factory;
        if (ticket.hasValue()) {
            factory = [this, data = ticket.value()] {
                return std::make_unique<ScriptedExtractor>(clock, data, extractorAsked);
            };
        }
        authenticator = std::make_unique<ZelAuthenticator>(http.manager, clock,
            std::make_unique<testing::MemoryRefreshToken>(store), false, fundamentals::platforms::steam,
            environment::game_ids::grimoval3, factory, online,
            ZelAccountService{
                clientId, clientSecret, [this] { return service.host(); }, [this] { return service.host(); }},
            [this](std::chrono::milliseconds duration, const AbortSignal& signal) { wait(duration, signal); });
        http.authenticator = authenticator.get();
        events = std::make_unique<testing::SignalLog>(*authenticator);
        QObject::connect(authenticator.get(), &Authenticator::qrCodeReceived,
            [this](const QString&, const QString&, auto, int size) { qrSizes.push_back(size); });
        QObject::connect(authenticator.get(), &Authenticator::openInExternalBrowser,
            [this](const QString& url) { browserUrls.push_back(url.toStdString()); });
        QObject::connect(authenticator.get(), &Authenticator::bringToFront, [this] { ++broughtToFront; });
    }

    void stop()
    {
        http.authenticator = nullptr;
        events.reset();
        authenticator.reset();
    }

    void wait(std::chrono::milliseconds duration, const AbortSignal& signal)
    {
        {
            const std::lock_guard lock(waitMutex);
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
        }
        EXPECT_TRUE(test_support::pollUntil([&] { return !holdInWait.load() || signal.isAborted(); }))
            << "a held wait was neither let go nor aborted";
        clock.advance(duration);
    }

    void signedIn(const std::string& refreshToken)
    {
        http::AuthenticationTokens tokens;
        tokens.status = http::AuthenticationTokens::Status::Success;
        tokens.accessToken = "access";
        tokens.refreshToken = refreshToken;
        tokens.expiresIn = 300;
        http.manager.setAsAuthenticated(tokens);
        store->set(Optional<std::string>(refreshToken));
    }

    [[nodiscard]] bool finished() const
    {
        const auto all = events->events();
        return !all.empty() && (all.back().rfind("finished", 0) == 0 || all.back() == "cancelled");
    }

    [[nodiscard]] std::vector<test_support::RecordedRequest> tokenRequests() const
    {
        return service.requestsTo(ScriptedAccountService::tokenPath);
    }

    test_support::DefaultLoggerCapture log;
    test_support::LogCapture traffic{"HttpTraffic"};
    test_support::TestHttpServer server;
    ScriptedAccountService service{server, clientId, clientSecret};
    test_support::ManualSteadyClock clock;
    SettableOnlineState online;
    testing::ManagerWithAuthenticator http;
    std::shared_ptr<testing::TokenRecord> store = std::make_shared<testing::TokenRecord>();
    std::shared_ptr<std::atomic<int>> extractorAsked = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<ZelAuthenticator> authenticator;
    std::unique_ptr<testing::SignalLog> events;

    std::mutex waitMutex;
    std::vector<long> waits;
    std::atomic<bool> holdInWait{false};
    std::vector<int> qrSizes;
    std::vector<std::string> browserUrls;
    int broughtToFront = 0;
};

TEST_F(ZelAuthenticatorTest, autoSignInSendsBothTokensIntactAndTakesTheUserFromTheIdToken)
{
    // The signature part of a JWT may hold anything; the form must not split it.
    const std::string stored = service.issueRefreshToken() + "&grant_type=x=y+z";
    service.acceptRefreshToken(stored);
    store->set(Optional<std::string>(stored));
    start(Optional<QByteArray>("ticket+/=&"));

    authenticator->signInWithPersistedTokenInternal();
    ASSERT_TRUE(pumpUntil(*authenticator, [this] { return finished(); }));

    ASSERT_EQ(events->events(), (std::vector<std::string>{"started", "finished:PersistedCredentials:Success"}));
    const SignInResult result = events->results().at(0);
    EXPECT_EQ(result.userId, 4242U);
    EXPECT_EQ(result.userName, "Wren");
    EXPECT_EQ(result.email, "wren@example.com");
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].formField("grant_type"), "platform_token");
    EXPECT_EQ(requests[0].formField("refresh_token"), stored);
    EXPECT_EQ(requests[0].formField("platform_token"), "ticket+/=&");
    EXPECT_EQ(requests[0].formField("platform_token_type"), "steam_app_ticket");
    EXPECT_EQ(requests[0].formField("product"), "the_grimoval_3_pale_chase");
    EXPECT_EQ(*extractorAsked, 1) << "the sign-in reuses the token the check fetched";

    EXPECT_EQ(store->token(), Optional<std::string>(service.lastRefreshToken()));
    EXPECT_EQ(authenticator->accessTokenTimer().value().interval, std::chrono::seconds(225));
    EXPECT_TRUE(http.manager.isAuthenticated());

    // Neither the player's data nor a secret reaches the logs whole.
    EXPECT_TRUE(log.contains("Extracted payload from id token: 'email, preferred_username, sub'"));
    for (const auto* capture :
        {static_cast<const test_support::LogCapture*>(&log), static_cast<const test_support::LogCapture*>(&traffic)}) {
        for (const std::string& line : capture->texts()) {
            for (const std::string& secret :
                {std::string("wren@example.com"), clientSecret, stored, service.lastRefreshToken()}) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }
}

TEST_F(ZelAuthenticatorTest, aRefreshTokenThatIsNoJwtIsRefreshedAtTheLegacyServiceWithoutPlatformToken)
{
    const std::string legacy = "legacy-refresh-8e2f7a9c1b3d5e6f";
    service.acceptRefreshToken(legacy);
    store->set(Optional<std::string>(legacy));
    start(Optional<QByteArray>("ticket"));

    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntil(*authenticator, [this] { return !events->events().empty(); }));

    EXPECT_EQ(events->events(), (std::vector<std::string>{"refreshed"}));
    const auto requests = service.requestsTo(ScriptedAccountService::legacyTokenPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].body,
        "client_id=" + clientId + "&client_secret=" + clientSecret + "&grant_type=refresh_token&scope=openid"
            + "&refresh_token=" + legacy + "&product=the_grimoval_3_pale_chase");
    EXPECT_TRUE(tokenRequests().empty());
    EXPECT_EQ(*extractorAsked, 0);
    EXPECT_EQ(store->token(), Optional<std::string>(service.lastRefreshToken()));
}

TEST_F(ZelAuthenticatorTest, anExpiredPlatformTokenIsFetchedAnewOnceThenLeftOut)
{
    const ScriptedReply expired = jsonReply(400, R"({"error":"expired_platform_token"})");
    service.queueTokenAnswers({expired, expired});
    store->set(Optional<std::string>(service.issueRefreshToken()));
    start(Optional<QByteArray>("ticket"));

    authenticator->refreshAccessToken();
    ASSERT_TRUE(pumpUntil(*authenticator, [this] { return !events->events().empty(); }));

    EXPECT_EQ(events->events(), (std::vector<std::string>{"refreshed"}));
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[1].formField("platform_token"), "ticket");
    EXPECT_EQ(requests[2].formField("grant_type"), "refresh_token");
    EXPECT_FALSE(requests[2].formField("platform_token").has_value());
    EXPECT_FALSE(requests[2].formField("platform_token_type").has_value());
    EXPECT_EQ(*extractorAsked, 2) << "the retry forces a fresh token";
}

TEST_F(ZelAuthenticatorTest, theTokenCheckStartsTheAutoSignInOnlyWithATokenToUse)
{
    struct Case {
        const char* name;
        bool stored;
        Optional<QByteArray> ticket;
        bool signsIn;
    };
    const std::vector<Case> cases = {
        {"nothing", false, {}, false},
        {"empty ticket", false, Optional<QByteArray>(QByteArray()), false},
        {"ticket", false, Optional<QByteArray>("ticket"), true},
        {"stored token", true, {}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        stop();
        store->set(test.stored ? Optional<std::string>(service.issueRefreshToken()) : Optional<std::string>());
        start(test.ticket);
        authenticator->signInWithPersistedTokenInternal();
        ASSERT_TRUE(pumpUntilIdle(*authenticator));
        ASSERT_TRUE(pumpUntilIdle(*authenticator));
        const std::vector<std::string> expected = test.signsIn
            ? std::vector<std::string>{"started", "finished:PersistedCredentials:Success"}
            : std::vector<std::string>{};
        EXPECT_EQ(events->events(), expected);
    }
    EXPECT_TRUE(log.contains("No token available. Will not signIn with Persisted Token."));
}

TEST_F(ZelAuthenticatorTest, aDeviceCodeSignInEndsWithAClientThatSendsTheNewBearerToken)
{
    service.scriptDevicePolls({DevicePoll::Pending, DevicePoll::SlowDown, DevicePoll::Grant});
    start();

    authenticator->requestQrCode();
    ASSERT_TRUE(pumpUntil(*authenticator, [this] { return finished(); }));

    EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "finished:QrCode:Success"}));
    EXPECT_EQ(waits, (std::vector<long>{5, 5, 10}));
    ASSERT_EQ(qrSizes.size(), 1U);
    EXPECT_EQ(qrSizes[0], 33);
    EXPECT_EQ(broughtToFront, 0);
    EXPECT_EQ(store->token(), Optional<std::string>(service.lastRefreshToken()));
    EXPECT_EQ(service.requestsTo(ScriptedAccountService::devicePath).at(0).formField("vhz_device"), "pc");

    http::HttpRequest request(http::HttpRequest::AuthorizationMode::Header, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.endpoint = http::httpsEndpointOfHost(service.host());
    request.path = QStringLiteral("profile");
    http::HttpResponse response;
    const AbortSignal notAborted;
    ASSERT_EQ(http::synchronous_request::perform(http.manager, request, response, 0, notAborted),
        http::synchronous_request::RequestState::Succeeded);
    ASSERT_TRUE(response.status.hasValue());
    EXPECT_EQ(static_cast<int>(response.status.value()), 200);
    EXPECT_EQ(service.requestsTo(ScriptedAccountService::profilePath).at(0).header("Authorization"),
        "Bearer " + service.lastAccessToken());
}

TEST_F(ZelAuthenticatorTest, aBrowserSignInOpensTheAddressAndReportsTheDenial)
{
    service.scriptDevicePolls({DevicePoll::Denied});
    start();

    authenticator->signInWithExternalBrowser();
    ASSERT_TRUE(pumpUntil(*authenticator, [this] { return finished(); }));

    EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "finished:ExternalBrowser:Denied"}));
    EXPECT_EQ(browserUrls, (std::vector<std::string>{ScriptedAccountService::verificationAddress()}));
    EXPECT_EQ(broughtToFront, 1);
    EXPECT_FALSE(http.manager.isAuthenticated());
}

TEST_F(ZelAuthenticatorTest, oneDeviceLoginRunsAtATimeAndACancelEndsItAtOnce)
{
    start();
    EXPECT_FALSE(authenticator->cancelDeviceLogin());
    EXPECT_TRUE(events->events().empty());

    online.status = environment::OnlineStatus::Offline;
    authenticator->requestQrCode();
    EXPECT_TRUE(events->events().empty());
    EXPECT_TRUE(log.contains("Trying to sign with Qr Code while being offline."));
    online.status = environment::OnlineStatus::Online;

    holdInWait = true;
    authenticator->requestQrCode();
    authenticator->requestQrCode();
    EXPECT_EQ(events->events(), (std::vector<std::string>{"started", "started", "finished:QrCode:Failed"}));
    ASSERT_TRUE(pumpUntil(*authenticator, [this] {
        const std::lock_guard lock(waitMutex);
        return !waits.empty();
    }));

    EXPECT_TRUE(authenticator->cancelDeviceLogin());
    EXPECT_EQ(events->events().back(), "cancelled");
    ASSERT_TRUE(pumpUntilIdle(*authenticator));
    EXPECT_EQ(events->events().size(), 4U);
    EXPECT_TRUE(tokenRequests().empty());
    EXPECT_FALSE(authenticator->cancelDeviceLogin());
}

TEST_F(ZelAuthenticatorTest, signOutEndsTheSessionAtTheServiceAndForgetsTheToken)
{
    struct Case {
        const char* name;
        bool authenticated;
        bool online;
        bool stored;
        std::vector<ScriptedReply> answers;
        std::string event;
        bool tokenKept;
        std::size_t logouts;
    };
    const std::vector<Case> cases = {
        {"not signed in", false, true, true, {}, "signedOut", true, 0},
        {"offline", true, false, true, {}, "signOutFailed", false, 0},
        {"no stored token", true, true, false, {}, "signOutFailed", false, 0},
        {"logged out", true, true, true, {}, "signedOut", false, 1},
        {"invalid_grant", true, true, true, {jsonReply(400, R"({"error":"invalid_grant"})")}, "signedOut", false, 1},
        {"refused", true, true, true, {jsonReply(500, R"({"error":"server"})")}, "signOutFailed", false, 1},
    };
    start(Optional<QByteArray>("ticket"));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server.reset();
        ScriptedAccountService fresh(server, clientId, clientSecret);
        fresh.queueLogoutAnswers(test.answers);
        const std::string token = fresh.issueRefreshToken();
        if (test.authenticated) {
            signedIn(token);
        }
        store->set(test.stored ? Optional<std::string>(token) : Optional<std::string>());
        online.status = test.online ? environment::OnlineStatus::Online : environment::OnlineStatus::Offline;
        events->clear();

        authenticator->signOut();
        ASSERT_TRUE(pumpUntil(*authenticator, [this] { return !events->events().empty(); }));
        ASSERT_TRUE(pumpUntilIdle(*authenticator));

        EXPECT_EQ(events->events(), (std::vector<std::string>{test.event}));
        EXPECT_EQ(store->token().hasValue(), test.tokenKept && test.stored);
        const auto logouts = fresh.requestsTo(ScriptedAccountService::logoutPath);
        ASSERT_EQ(logouts.size(), test.logouts);
        if (!logouts.empty()) {
            EXPECT_EQ(logouts[0].body,
                "client_id=" + clientId + "&refresh_token=" + token
                    + "&unlink_platform=steam&product=the_grimoval_3_pale_chase");
        }
        EXPECT_EQ(http.manager.isAuthenticated(), test.authenticated && test.event != "signedOut");
    }
}

TEST_F(ZelAuthenticatorTest, aTokenInAFailedSignOutAnswerIsNeverLoggedWhole)
{
    start(Optional<QByteArray>("ticket"));
    const std::string token = service.issueRefreshToken();
    const std::string secret = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiI0MjQyIn0.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg";
    service.queueLogoutAnswers({jsonReply(500, R"({"error":"server","id_token":")" + secret + "\"}")});
    signedIn(token);
    store->set(Optional<std::string>(token));

    authenticator->signOut();
    ASSERT_TRUE(pumpUntil(*authenticator, [this] { return !events->events().empty(); }));
    ASSERT_TRUE(pumpUntilIdle(*authenticator));

    EXPECT_EQ(events->events(), (std::vector<std::string>{"signOutFailed"}));
    EXPECT_TRUE(log.contains(R"(Error '500 - Internal Server Error' during logout request: {"error":"server",)"
                             R"("id_token":")"
        + fundamentals::abbreviateMiddle(secret) + "\"}"));
    for (const std::string& line : log.texts()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

} // namespace
} // namespace zel::authentication
