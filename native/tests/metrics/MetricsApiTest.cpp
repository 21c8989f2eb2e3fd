/*
 * Checks the telemetry events from their JSON bodies to the requests that a loopback HTTPS server
 * records. The payload tests compare strings only. The others build a MetricsApi on the fixture's
 * sender, send an event and then look at the recorded request or the exception. The fixture first
 * scripts a 204 reply, the one status that counts as success, and a test that needs another answer
 * scripts its own over it. Signing in, scripted user ids and the abort signal change what later
 * calls in the same test do.
 */
#include "zel/metrics/MetricsApi.h"

#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/ResponseFetcherError.h"
#include "zel/http/UnexpectedHttpStatus.h"
#include "zel/json/Stringify.h"

#include "tests/metrics/TelemetryLoopback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::metrics {
namespace {

using environment::ZelDlcId;
using environment::ZelGameId;
using fundamentals::language::NivLanguage;
using launcher_metrics::AppLaunchedData;
using launcher_metrics::GameLaunchedData;
using test_support::ScriptedReply;
using test_support::telemetryEventsPath;

TEST(MetricsPayloadTest, bodiesLeaveOutWhatIsEmptyOrUnknown)
{
    AppLaunchedData app;
    app.language = NivLanguage::Polish;
    app.firstLaunch = true;
    app.gameId = ZelGameId(QStringLiteral("grimoval3"));
    app.platform = "steam";
    // No games are set yet, so "games_installed" is missing altogether. The comparison is of whole
    // strings, so the alphabetical order of the keys matters too.
    EXPECT_EQ(json::stringify(appLaunchedPayload(app)),
        R"({"app_language":"pl-PL","first_launch":true,"game_id":"grimoval3","platform":"steam"})");

    // The second game has no DLCs, and its object must come out without a "dlcs" key instead of
    // with an empty array.
    app.installedGames = {{ZelGameId(QStringLiteral("grimoval3")), "steam",
                              {ZelDlcId(QStringLiteral("g3_seasonPass")), ZelDlcId(QStringLiteral("g3_copperCrown"))}},
        {ZelGameId(QStringLiteral("tallis")), "epic", {}}};
    EXPECT_EQ(json::stringify(appLaunchedPayload(app)),
        R"({"app_language":"pl-PL","first_launch":true,"game_id":"grimoval3","games_installed":[)"
        R"({"dlcs":["g3_seasonPass","g3_copperCrown"],"game_id":"grimoval3","platform":"steam"},)"
        R"({"game_id":"tallis","platform":"epic"}],"platform":"steam"})");

    GameLaunchedData game;
    game.gameId = ZelGameId(QStringLiteral("tallis"));
    game.platform = "niv";
    EXPECT_EQ(json::stringify(gameLaunchedPayload(game)), R"({"game_id":"tallis","platform":"niv"})");
    // Unset and false differ: before this line "mods_enabled" is left out as unknown, afterwards
    // it is written as false.
    game.modsEnabled = false;
    game.dlcs = {ZelDlcId(QStringLiteral("tallis_x"))};
    EXPECT_EQ(json::stringify(gameLaunchedPayload(game)),
        R"({"dlcs":["tallis_x"],"game_id":"tallis","mods_enabled":false,"platform":"niv"})");
}

class MetricsApiTest : public ::testing::Test {
protected:
    // This single reply serves every request of a test, including the three events sent in a row.
    MetricsApiTest() { loopback.server.script("POST", telemetryEventsPath, {ScriptedReply::ofStatus(204)}); }

    // Makes a new MetricsApi for each call, so what carries over between calls lives in the
    // fixture's sender and signal. The client id must be the one in telemetryEventsPath, or the
    // requests would miss the script.
    MetricsApi api(bool authorizationDisabled = false)
    {
        return MetricsApi(abortSignal, loopback.sender, "60819043817756601", authorizationDisabled);
    }

    // Reads the latest request only, and gives no value when that request had no such header. At
    // least one request must have been recorded, since back() needs an element.
    [[nodiscard]] std::optional<std::string> lastAuthorization() const
    {
        return loopback.server.requestsTo(telemetryEventsPath).back().header("Authorization");
    }

    test_support::TelemetryLoopback loopback;
    fundamentals::AbortSignal abortSignal;
    GameLaunchedData game{ZelGameId(QStringLiteral("grimoval3")), "steam", true, {}};
};

TEST_F(MetricsApiTest, eachKindOfEventIsPostedAsJsonToTheClientsEvents)
{
    api().sendAppLaunched("2026-01-31T17:05:09Z", "u-1", AppLaunchedData{});
    api().sendGameLaunched("2026-01-31T17:05:10Z", "u-2", game);
    // The date goes out as given, without being parsed, and the empty payload leaves the "data"
    // key out.
    api().sendEvent("page_opened", "whatever the page said", "u-3", {});

    const std::vector<test_support::RecordedRequest> requests = loopback.server.requestsTo(telemetryEventsPath);
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].listener, test_support::Listener::Https);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // A default AppLaunchedData still writes its empty game id and platform; only the list of
    // installed games is left out.
    EXPECT_EQ(requests[0].body,
        R"({"data":{"app_language":"en-US","first_launch":false,"game_id":"","platform":""},)"
        R"("date":"2026-01-31T17:05:09Z","type":"app_launched","uuid":"u-1"})");
    EXPECT_EQ(requests[1].body,
        R"({"data":{"game_id":"grimoval3","mods_enabled":true,"platform":"steam"},)"
        R"("date":"2026-01-31T17:05:10Z","type":"game_launched","uuid":"u-2"})");
    EXPECT_EQ(requests[2].body, R"({"date":"whatever the page said","type":"page_opened","uuid":"u-3"})");
}

TEST_F(MetricsApiTest, authorizationFollowsTheSignedInUser)
{
    // Nobody signed in: unauthorized, and no report.
    api().sendGameLaunched("d", "u", game);
    EXPECT_FALSE(lastAuthorization().has_value());

    loopback.signIn();
    // The same event as before signing in, so only the sign-in can account for the header.
    api().sendGameLaunched("d", "u", game);
    EXPECT_EQ(lastAuthorization(), "Bearer access-token-abcdef");
    api().sendEvent("page_opened", "d", "u", {});
    EXPECT_EQ(lastAuthorization(), "Bearer access-token-abcdef");
    // app_launched never carries it, and switched-off authorization never does.
    api().sendAppLaunched("d", "u", AppLaunchedData{});
    EXPECT_FALSE(lastAuthorization().has_value());
    api(true).sendGameLaunched("d", "u", game);
    EXPECT_FALSE(lastAuthorization().has_value());
}

TEST_F(MetricsApiTest, aUserWhoLeftBetweenTheChecksFailsTheEventUnsent)
{
    loopback.signIn();
    // The first read of the user id gives 7, a signed-in user; the second and later reads give 0,
    // nobody. The user thus leaves between two reads within one sendEvent.
    loopback.sender.scriptUserIds({7, 0});
    try {
        api().sendEvent("page_opened", "d", "u", {});
        // FAIL returns from the test, so the check after the catch block runs only if the
        // exception came.
        FAIL() << "no exception";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Event page_opened requires authorization, but user is logged out.");
    }
    EXPECT_TRUE(loopback.server.requestsTo(telemetryEventsPath).empty());
}

TEST_F(MetricsApiTest, anyAnswerButNoContentFailsTheEvent)
{
    // Takes the place of the constructor's 204. Even a 200, a success in HTTP terms, must fail the
    // event, and the error carries the body and the code.
    loopback.server.script("POST", telemetryEventsPath, {ScriptedReply::ofStatus(200, "fine")});
    try {
        api().sendAppLaunched("d", "u", AppLaunchedData{});
        FAIL() << "no exception";
    } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
        EXPECT_NE(std::string(error.what()).find("HTTP status is not 204. Error content: 'fine', response code: 200."),
            std::string::npos)
            << error.what();
        EXPECT_EQ(error.status, fundamentals::Optional<http::HttpStatusCode>(http::HttpStatusCode::Ok));
    }

    // An aborted operation gets an empty response, which is no 204 either.
    abortSignal.abort(fundamentals::AbortReason::ClientShutdown);
    EXPECT_THROW(api().sendAppLaunched("d", "u", AppLaunchedData{}), http::synchronous_request::UnexpectedHttpStatus);
}

TEST_F(MetricsApiTest, aServerThatIsGoneIsAFetcherError)
{
    // With no listener left there is no status to judge, so the error is of another type than for
    // a wrong answer.
    loopback.server.stop();
    EXPECT_THROW(api().sendGameLaunched("d", "u", game), http::ResponseFetcherError);
}

} // namespace
} // namespace zel::metrics
