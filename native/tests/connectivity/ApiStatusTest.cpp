/*
 * Checks the API status request, how an answer becomes Online or Offline, and when the answer's
 * document replaces the process-wide remote configuration. Most cases use a fake sender that
 * answers at once; the last one sends the request through the real client manager over TLS to a
 * loopback server. The status and the replacement are decided separately: a document that parses
 * is installed even when it means Offline, while a failed request or parse leaves the old
 * configuration.
 */
#include "zel/connectivity/ApiStatus.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpClientManager.h"
#include "zel/scheduling/SleepController.h"

#include "tests/connectivity/ConnectivityTesting.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/http/SignedOutClient.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gtest/gtest.h>

namespace zel::connectivity {
namespace {

using namespace std::chrono_literals;
using test_support::DefaultLoggerCapture;
using test_support::FakeRequestSender;

// Starts every case from a configuration that a check would visibly replace.
class ApiStatusCheck : public ::testing::Test {
protected:
    // The backend is set to the one that a new RemoteConfiguration does not have, so a check that
    // fell back to the default instead of keeping it would show.
    ApiStatusCheck()
    {
        configuration::RemoteConfiguration before;
        before.endpoints["auth"] = "before.example";
        before.telemetryBackend = configuration::TelemetryBackend::Zelsights;
        configuration::setRemoteConfiguration(std::move(before));
    }
    ~ApiStatusCheck() override { configuration::setRemoteConfiguration(configuration::RemoteConfiguration()); }

    // Tells whether the "auth" host from the constructor is still there. contains() comes first
    // because at() throws for a missing key, and a replacement without end points has none.
    [[nodiscard]] static bool configurationKept()
    {
        const auto endpoints = configuration::remoteConfigurationCopy().endpoints;
        return endpoints.contains("auth") && endpoints.at("auth") == "before.example";
    }

    FakeRequestSender sender;
    fundamentals::AbortSignal abortSignal;
};

TEST_F(ApiStatusCheck, theRequestAsksTheApiStatusHost)
{
    const http::HttpRequest request = makeApiStatusRequest(7s);
    EXPECT_EQ(request.method, http::HttpMethod::Get);
    // The expected host comes from the same accessor the product code offers, so the test holds
    // for whichever environment type is in force.
    EXPECT_EQ(http::urlText(request),
        "https://" + configuration::remoteConfiguration().apiStatusHost() + "/desktop-vessa-client/config.json");
    EXPECT_TRUE(request.query.empty());
    EXPECT_EQ(request.authorizationMode, http::HttpRequest::AuthorizationMode::None);
    EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(request.timeout, 7s);
    EXPECT_TRUE(request.eTagCachingEnabled);
}

TEST_F(ApiStatusCheck, eachAnswerGivesItsStatusAndDecidesOverTheConfiguration)
{
    struct StatusCase {
        const char* label;
        int status;
        std::string body;
        ApiStatus expected;
        bool replaced;
        std::string line;
        int priority;
    };
    // Only the exact text "online" counts: "Online", null, an object or no status give Offline,
    // yet their documents are still applied. The 503 answer has an online body, which must count
    // for nothing. With the interval "soon" the status is online too, but the parse throws, so the
    // result is Offline and the old configuration stays.
    const std::vector<StatusCase> cases = {
        {"online", 200, R"({"status": "online", "end_points": {"auth": "after.example"}})", ApiStatus::Online, true, "",
            0},
        {"online without remote sections", 200, R"({"status": "online"})", ApiStatus::Online, true, "", 0},
        {"capital letter", 200, R"({"status": "Online"})", ApiStatus::Offline, true, "", 0},
        {"no status", 200, R"({"intervals": {"quick": 2}})", ApiStatus::Offline, true, "", 0},
        {"null status", 200, R"({"status": null})", ApiStatus::Offline, true, "", 0},
        {"service unavailable", 503, R"({"status": "online"})", ApiStatus::Offline, false,
            "Failed to check API status. Assuming it's offline.", Poco::Message::PRIO_WARNING},
        {"no JSON", 200, "online", ApiStatus::Offline, false, "Failed to check API status. Assuming it's offline.",
            Poco::Message::PRIO_WARNING},
        {"configuration the parse rejects", 200, R"({"status": "online", "intervals": {"quick": "soon"}})",
            ApiStatus::Offline, false,
            "Failed to check API status (assuming it's offline). Error Message: Cannot convert",
            Poco::Message::PRIO_ERROR},
        {"status that is an object", 200, R"({"status": {"state": "online"}})", ApiStatus::Offline, true, "", 0},
    };
    for (const StatusCase& each : cases) {
        SCOPED_TRACE(each.label);
        // Set again for each case, because an earlier one may have replaced what the fixture
        // installed.
        configuration::RemoteConfiguration before;
        before.endpoints["auth"] = "before.example";
        before.telemetryBackend = configuration::TelemetryBackend::Zelsights;
        configuration::setRemoteConfiguration(std::move(before));
        testing::answerAlways(sender, each.status, each.body);
        DefaultLoggerCapture capture;

        EXPECT_EQ(checkApiStatus(abortSignal, sender, true, 5s), each.expected);

        // A document without end points also counts as a replacement: it removes the "auth" host.
        EXPECT_EQ(configurationKept(), !each.replaced);
        // A replacement keeps the backend in force.
        EXPECT_EQ(configuration::currentTelemetryBackend(), configuration::TelemetryBackend::Zelsights);
        // An empty line means that the case makes no claim about the log, not that nothing was
        // logged.
        if (!each.line.empty()) {
            EXPECT_TRUE(capture.contains(each.line, each.priority));
        }
    }
}

TEST_F(ApiStatusCheck, oneAttemptOnlyWhenAsked)
{
    testing::answerAlways(sender, 200, R"({"status": "online"})");
    DefaultLoggerCapture capture;
    // The third argument chooses a single attempt. Both calls get a good first answer, so even the
    // check that allows several attempts sends once, which makes two requests in all.
    EXPECT_EQ(checkApiStatus(abortSignal, sender, true, 5s), ApiStatus::Online);
    EXPECT_EQ(checkApiStatus(abortSignal, sender, false, 15s), ApiStatus::Online);
    EXPECT_TRUE(capture.contains("Checking API status only once."));
    EXPECT_TRUE(capture.contains("Checking API status with a few attempts."));
    EXPECT_TRUE(capture.contains("Successfully checked API status: 1"));
    ASSERT_EQ(sender.sentCount(), 2U);
    EXPECT_EQ(sender.sent()[0].request.timeout, 5s);
    EXPECT_EQ(sender.sent()[1].request.timeout, 15s);
}

// The whole road: the HTTP client manager over TLS to a loopback server named by an override.
TEST_F(ApiStatusCheck, throughTheClientManagerAgainstALoopbackService)
{
    // The loopback server's certificate comes from a test authority, which has to be loaded for
    // the TLS connection to be accepted.
    http::loadCertificates(test_support::testAuthorityPath());
    test_support::TestHttpServer server;
    // The reply names another "api-status" host, localhost:1. It takes effect only after the
    // answer has been parsed, so this check still reaches the server, and finding the new host
    // afterwards proves that the document was applied.
    server.script("GET", "/desktop-vessa-client/config.json",
        {test_support::ScriptedReply::ok(
            R"({"status": "online", "end_points": {"api-status": "localhost:1"}, "intervals": {"quick": 3}})",
            "application/json")});
    configuration::RemoteConfiguration loopback;
    loopback.endpoints["api-status"] = "localhost:" + std::to_string(server.port(test_support::Listener::Https));
    configuration::setRemoteConfiguration(std::move(loopback));
    // Declared before the manager, whose settings are made from it, and therefore destroyed after
    // it.
    scheduling::SleepController sleepController;
    http::HttpClientManager manager(
        test_support::signedOutClientSettings(sleepController, fundamentals::processPauseSignal()));

    EXPECT_EQ(checkApiStatus(abortSignal, manager, true, 5s), ApiStatus::Online);

    // Fatal, because the next line reads the first request by index.
    ASSERT_EQ(server.requestsTo("/desktop-vessa-client/config.json").size(), 1U);
    EXPECT_EQ(server.requestsTo("/desktop-vessa-client/config.json")[0].listener, test_support::Listener::Https);
    EXPECT_EQ(configuration::remoteConfigurationCopy().endpoints.at("api-status"), "localhost:1");
    EXPECT_EQ(configuration::intervalOverride("quick").value(), 3);
    manager.abort();
}

} // namespace
} // namespace zel::connectivity
