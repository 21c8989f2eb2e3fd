/*
 * Turns one launcher event into a JSON body and posts it to the telemetry host, blocking until the
 * answer is there. The public send methods differ in the payload, the timeout and whether the
 * request carries authorization; they meet in one private send, which wraps the payload with type,
 * date and uuid and accepts only a 204. Authorization is settled before the request is built, so
 * an event whose user has just signed out throws without reaching the network. The payload
 * builders are free functions that need no MetricsApi object.
 */
#include "zel/metrics/MetricsApi.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/error_handling/TracedError.h"
#include "zel/http/AuthenticatedRequestSender.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/http/UnexpectedHttpStatus.h"
#include "zel/json/Stringify.h"
#include "zel/metrics/InsightsEventMissingAuthReport.h"
#include "zel/problem_reports/ProblemReportSender.h"

#include <Poco/JSON/Array.h>

#include <fmt/format.h>

#include <utility>

namespace zel::metrics {

namespace {

using namespace std::chrono_literals;

constexpr auto appLaunchedType = "app_launched";
constexpr auto gameLaunchedType = "game_launched";
// A game launch waits for its event before the launcher may close, so it gets less time.
constexpr std::chrono::seconds eventTimeout = 15s;
constexpr std::chrono::seconds gameLaunchedTimeout = 3s;

// Callers skip the key for an empty list, so an empty array does not reach a body through here.
Poco::JSON::Array dlcArray(const std::vector<environment::ZelDlcId>& dlcs)
{
    Poco::JSON::Array array;
    for (const environment::ZelDlcId& dlc : dlcs) {
        array.add(dlc.text().toStdString());
    }
    return array;
}

} // namespace

Poco::JSON::Object appLaunchedPayload(const launcher_metrics::AppLaunchedData& data)
{
    Poco::JSON::Object payload;
    payload.set("first_launch", data.firstLaunch);
    payload.set("app_language",
        fundamentals::language::languageTable()[fundamentals::language::toTableIndex(data.language)].code());
    payload.set("game_id", data.gameId.text().toStdString());
    payload.set("platform", data.platform);
    // With no installed games the key "games_installed" is left out instead of being sent as an
    // empty array; "dlcs" inside each entry follows the same rule.
    if (!data.installedGames.empty()) {
        Poco::JSON::Array games;
        for (const launcher_metrics::InstalledGame& game : data.installedGames) {
            Poco::JSON::Object entry;
            entry.set("game_id", game.gameId.text().toStdString());
            entry.set("platform", game.platform);
            if (!game.dlcs.empty()) {
                entry.set("dlcs", dlcArray(game.dlcs));
            }
            games.add(entry);
        }
        payload.set("games_installed", games);
    }
    return payload;
}

Poco::JSON::Object gameLaunchedPayload(const launcher_metrics::GameLaunchedData& data)
{
    Poco::JSON::Object payload;
    payload.set("platform", data.platform);
    payload.set("game_id", data.gameId.text().toStdString());
    // Three states reach the body: true, false, and no "mods_enabled" key at all when the value is
    // unset. Writing false for unset would merge two different answers.
    if (data.modsEnabled.hasValue()) {
        payload.set("mods_enabled", data.modsEnabled.value());
    }
    if (!data.dlcs.empty()) {
        payload.set("dlcs", dlcArray(data.dlcs));
    }
    return payload;
}

// The client id is kept as a view, so the characters behind it must outlive this object, as must
// the request sender, which is held by reference.
MetricsApi::MetricsApi(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& requestSender,
    std::string_view clientId, bool authorizationDisabled)
    : ResponseFetcher(abortSignal, requestSender)
    , m_requestSender(requestSender)
    , m_clientId(clientId)
    , m_authorizationDisabled(authorizationDisabled)
{
}

void MetricsApi::sendAppLaunched(
    const std::string& date, const std::string& uuid, const launcher_metrics::AppLaunchedData& data)
{
    // Passes false instead of asking isAuthorized, so this event goes out whether or not a user is
    // signed in and cannot fail for a missing one.
    send(appLaunchedType, date, uuid, appLaunchedPayload(data), false, eventTimeout);
}

void MetricsApi::sendGameLaunched(
    const std::string& date, const std::string& uuid, const launcher_metrics::GameLaunchedData& data)
{
    send(gameLaunchedType, date, uuid, gameLaunchedPayload(data), isAuthorized(gameLaunchedType), gameLaunchedTimeout);
}

void MetricsApi::sendEvent(const std::string& type, const std::string& date, const std::string& uuid,
    fundamentals::Optional<Poco::JSON::Object> data)
{
    send(type, date, uuid, std::move(data), isAuthorized(type), eventTimeout);
}

// The user id is read twice, here and in ensureSignedIn, and 0 means nobody is signed in. If the
// first read gives 0, the event goes out without authorization; if it gives 42 and the second
// gives 0, the user left in between and the call throws.
bool MetricsApi::isAuthorized(const std::string& eventType) const
{
    if (m_authorizationDisabled || m_requestSender.userId() == 0) {
        return false;
    }
    ensureSignedIn(eventType);
    return true;
}

void MetricsApi::ensureSignedIn(const fundamentals::Optional<std::string>& eventType) const
{
    if (m_requestSender.userId() != 0) {
        return;
    }
    // There may be no report sender; the report is then skipped, but the exception below is thrown
    // either way.
    if (problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance()) {
        static_cast<void>(sender->scheduleReport(internals::InsightsEventMissingAuthReport(eventType)));
    }
    throw error_handling::TracedError(
        fmt::format("Event {} requires authorization, but user is logged out.", eventType));
}

void MetricsApi::send(const std::string& type, const std::string& date, const std::string& uuid,
    fundamentals::Optional<Poco::JSON::Object> data, bool authorized, std::chrono::seconds timeout)
{
    Poco::JSON::Object body;
    body.set("type", type);
    body.set("date", date);
    body.set("uuid", uuid);
    // Without data the body has no "data" key, only type, date and uuid.
    if (data.hasValue()) {
        body.set("data", data.value());
    }

    http::HttpRequest request(
        authorized ? http::HttpRequest::AuthorizationMode::Header : http::HttpRequest::AuthorizationMode::None,
        http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Post;
    request.endpoint = http::httpsEndpointOfHost(configuration::remoteConfiguration().telemetryHost(false));
    request.path = QString::fromStdString(fmt::format("clients/{}/events", m_clientId));
    request.headers.replace("Content-Type", "application/json");
    request.body = QByteArray::fromStdString(json::stringify(body));
    request.timeout = timeout;

    http::HttpResponse response = fetch(request);
    // The status is optional, so it is tested before it is compared. An answer without one fails
    // the event too and shows as "<NULL>" in the message.
    if (!(response.status.hasValue() && response.status.value() == http::HttpStatusCode::NoContent)) {
        const std::string statusText
            = response.status.hasValue() ? fmt::format("{:c}", response.status.value()) : std::string("<NULL>");
        throw http::synchronous_request::UnexpectedHttpStatus(
            fmt::format("HTTP status is not {}. Error content: '{}', response code: {}.", 204,
                response.body.toStdString(), statusText),
            std::move(response.status));
    }
}

} // namespace zel::metrics
