/*
 * Runs a metrics manager against a loopback HTTP server and checks the JSON it posts, the order of
 * its uploads and the outcome it reports. Events are queued on the manager's executor and nothing
 * moves until a test pumps it, so the usual sequence is to raise events, call pump() and then read
 * the recorded bodies or the captured log. The fixture's server answers 204, the status that
 * counts as success here, and a test scripts another reply when it needs a failure.
 */
#include "zel/launcher_metrics/MetricsManager.h"

#include "zel/http/HttpRequest.h"

#include "tests/metrics/TelemetryLoopback.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http/RecordingResponseListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace zel::launcher_metrics {
namespace {

using namespace std::chrono_literals;
using environment::ZelGameId;
using test_support::ScriptedReply;
using test_support::telemetryEventsPath;

class MetricsManagerTest : public ::testing::Test {
protected:
    // One scripted reply serves several posts: the first test uploads two events on this single
    // 204 and both succeed.
    MetricsManagerTest() { loopback.server.script("POST", telemetryEventsPath, {ScriptedReply::ofStatus(204)}); }

    // Pumps the executor as the launcher's tick does, until nothing is left.
    void pump()
    {
        // An executor that is already idle ends the wait without being run, so pump() may follow a
        // shutdown. The assertion leaves only this helper when it times out; the calling test goes
        // on to its own checks.
        ASSERT_TRUE(test_support::pollUntil([this] {
            if (!manager.executor().hasOperations()) {
                return true;
            }
            manager.executor().processOperations(5ms);
            return !manager.executor().hasOperations();
        }));
    }

    [[nodiscard]] std::vector<std::string> bodies() const
    {
        std::vector<std::string> result;
        for (const test_support::RecordedRequest& request : loopback.server.requestsTo(telemetryEventsPath)) {
            result.push_back(request.body);
        }
        return result;
    }

    // Static, so that its name alone can be handed to onGameLaunchSuccess as the function that
    // supplies the data.
    static GameLaunchedData launchedGame() { return {ZelGameId(QStringLiteral("grimoval3")), "steam", false, {}}; }

    test_support::DefaultLoggerCapture log;
    test_support::TelemetryLoopback loopback;
    // Declared last and therefore destroyed first, while the sender it was given still exists.
    MetricsManager manager{"instance-1", loopback.sender, "visit-1", false};
};

TEST_F(MetricsManagerTest, eventsCarryADateAndAFreshUuidAndGoOutInOrder)
{
    manager.onAppLaunched([] { return AppLaunchedData{}; });
    manager.onFrontendMetricsDataReceived(
        QStringLiteral("page_opened"), QStringLiteral("2026-02-01T00:00:00Z"), QVariantMap{{"tab", "news"}});
    pump();

    const std::vector<std::string> sent = bodies();
    ASSERT_EQ(sent.size(), 2U);
    // regex_match has to cover the whole body, so this also fixes the key order (data, date, type,
    // uuid) and the absence of further keys. The date is the manager's own, in whole seconds with
    // a Z.
    const std::regex appLaunched(R"(\{"data":\{.*\},"date":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","type":"app_launched",)"
                                 R"("uuid":"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"\})");
    EXPECT_TRUE(std::regex_match(sent[0], appLaunched)) << sent[0];
    // The uuid is different on each run, so the comparison stops in front of it. A body without
    // one would stay uncut and fail as well. Unlike the first event, this one keeps the date the
    // page passed in.
    EXPECT_EQ(sent[1].substr(0, sent[1].find(R"(,"uuid")")),
        R"({"data":{"tab":"news"},"date":"2026-02-01T00:00:00Z","type":"page_opened")");
    EXPECT_TRUE(log.contains("Successfully uploaded 'app_launched' launcher metrics to backend."));
    EXPECT_TRUE(log.contains("Successfully uploaded 'page_opened' launcher metrics to backend."));
}

TEST_F(MetricsManagerTest, pageDataThatIsNoObjectIsLeftOut)
{
    struct Case {
        QVariant data;
        const char* errorLine;
    };
    // An invalid QVariant means that the page sent no data and is no error. A list has no string
    // form, hence the empty quotes in its message, while 42 is quoted as text.
    const std::vector<Case> cases{
        {QVariant(), nullptr},
        {QVariantList{1, 2}, "Failed to parse frontend metrics data: ''."},
        {QVariant(42), "Failed to parse frontend metrics data: '42'."},
    };
    for (const Case& testCase : cases) {
        manager.onFrontendMetricsDataReceived(QStringLiteral("clicked"), QStringLiteral("d"), testCase.data);
    }
    pump();

    for (const std::string& body : bodies()) {
        // rfind from position 0 can match only at the very start, which makes it a prefix test. A
        // body with data would begin with that key, since it sorts before date.
        EXPECT_EQ(body.rfind(R"({"date":"d","type":"clicked","uuid":")", 0), 0U) << body;
    }
    // Bad data costs the event its data key, not its upload: three calls give three bodies.
    EXPECT_EQ(bodies().size(), cases.size());
    EXPECT_TRUE(log.contains("Failed to parse frontend metrics data: ''."));
    EXPECT_TRUE(log.contains("Failed to parse frontend metrics data: '42'."));
}

TEST_F(MetricsManagerTest, onlyAGameLaunchReportsItsOutcomeOnce)
{
    std::vector<bool> outcomes;
    manager.onGameLaunchSuccess(launchedGame, [&outcomes](bool sent) { outcomes.push_back(sent); });
    pump();
    // From here on the server answers 200. That is an HTTP success, yet the manager counts it as a
    // failed upload, so the second launch reports false.
    loopback.server.script("POST", telemetryEventsPath, {ScriptedReply::ofStatus(200)});
    manager.onGameLaunchSuccess(launchedGame, [&outcomes](bool sent) { outcomes.push_back(sent); });
    manager.onAppLaunched([] { return AppLaunchedData{}; });
    pump();

    // Three events but two outcomes: the app launch takes no callback, and its failure shows up in
    // the log alone.
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log.contains("Failed to upload 'game_launched' launcher metrics to backend."));
    EXPECT_TRUE(log.contains("Failed to upload 'app_launched' launcher metrics to backend."));
}

TEST_F(MetricsManagerTest, theSecondEventStartsAfterTheFirstFinished)
{
    std::vector<std::string> collected;
    // The data functions run when their event is processed, not when it is queued, so the order in
    // which they are called shows the order of the work.
    manager.onAppLaunched([&collected] {
        collected.push_back("first");
        return AppLaunchedData{};
    });
    manager.onGameLaunchSuccess(
        [&collected] {
            collected.push_back("second");
            return launchedGame();
        },
        {});
    // The second event was queued with an empty outcome callback, which has to be accepted.
    pump();

    EXPECT_EQ(collected, (std::vector<std::string>{"first", "second"}));
    const std::vector<test_support::RecordedRequest> requests = loopback.server.requestsTo(telemetryEventsPath);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_NE(requests[0].body.find("app_launched"), std::string::npos);
    EXPECT_NE(requests[1].body.find("game_launched"), std::string::npos);
}

TEST_F(MetricsManagerTest, nothingIsSentAfterShutdown)
{
    // Shutting down first means the launch arrives at a closed executor. It is dropped without a
    // false outcome, so a caller can't count on its callback being called.
    manager.executor().shutdown();
    bool called = false;
    manager.onGameLaunchSuccess(launchedGame, [&called](bool) { called = true; });
    pump();
    EXPECT_FALSE(called);
    EXPECT_TRUE(bodies().empty());
}

TEST_F(MetricsManagerTest, everyRequestOfTheClientCarriesInstanceAndVisit)
{
    loopback.server.script("GET", "/other-service", {ScriptedReply::ok("x")});
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.endpoint = {http::Scheme::Http, "127.0.0.1", loopback.server.port(test_support::Listener::Http)};
    request.path = QStringLiteral("other-service");
    auto listener = std::make_shared<test_support::RecordingResponseListener>();
    // Sent through the HTTP client directly, past the metrics manager, to show that the two
    // headers belong to the client and not to metrics uploads.
    loopback.manager->send(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes());

    const test_support::RecordedRequest received = loopback.server.requestsTo("/other-service").at(0);
    EXPECT_EQ(received.header("X-Instance"), "instance-1");
    EXPECT_EQ(received.header("X-Visit"), "visit-1");
    EXPECT_EQ(manager.visitId(), "visit-1");
}

TEST(MetricEventTypeTest, namesAndTheConversionError)
{
    EXPECT_EQ(fundamentals::toValueName(MetricEventType::launcher_skipped), "launcher_skipped");
    try {
        // 3 has no name in the enumeration. The conversion throws instead of returning an empty
        // name, and puts the number into its message.
        static_cast<void>(fundamentals::toValueName(static_cast<MetricEventType>(3)));
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type MetricEventType(3) to its weak type mapping.");
    }
}

} // namespace
} // namespace zel::launcher_metrics
