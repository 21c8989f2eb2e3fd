/*
 * Asks a web service which rewards a user has unlocked for a game and reports their ids through a
 * signal. The handler schedules the blocking fetch on an executor, and the fetch builds the
 * request, checks the status and reads the ids out of the JSON body. Problems travel as exceptions
 * from the fetch to the executor's error callback, which turns them into an empty list. The free
 * functions hold no state and can be used without the handler.
 */
#include "zel/launcher_application/RewardsHandler.h"

#include "zel/configuration/ServiceHostSettings.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpClientManager.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/http/SynchronousRequest.h"
#include "zel/json/FieldReaders.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"
#include "zel/scheduling/OperationExecutor.h"

#include <fmt/format.h>

namespace zel::launcher_application {
namespace {

constexpr std::chrono::seconds rewardsTimeout{20};

// Only these two games get past the check in fetchUnlockedRewards; another game has to be added
// here before a request is made for it.
bool isKnownToRewardsService(const environment::ZelGameId& game)
{
    return game == environment::game_ids::vantor3104 || game == environment::game_ids::grimoval3;
}

} // namespace

// Uses the last entry of the host list, which must not be empty.
http::ServiceEndpoint rewardsServiceEndpoint()
{
    return http::httpsEndpointOfHost(configuration::settings::rewardsHosts.back());
}

http::HttpRequest makeRewardsRequest(
    const environment::ZelGameId& game, std::uint64_t userId, bool authorised, const http::ServiceEndpoint& endpoint)
{
    http::HttpRequest request(
        authorised ? http::HttpRequest::AuthorizationMode::Header : http::HttpRequest::AuthorizationMode::None,
        http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http11;
    request.endpoint = endpoint;
    // Both values go into a single arg call, which replaces the two markers in one pass, so a
    // percent sign inside a value is not taken for a marker. User id 42 gives a path that begins
    // with "v1/users/42/products/".
    request.path = QStringLiteral("v1/users/%1/products/%2/rewards")
                       .arg(QString::number(userId), environment::defaultNetworkId(game.text()));
    request.timeout = rewardsTimeout;
    return request;
}

QVector<int> fetchUnlockedRewards(http::RequestSender& sender, const http::AuthenticatedToken& token,
    const fundamentals::AbortSignal& abortSignal, const environment::ZelGameId& game, std::uint64_t userId,
    const http::ServiceEndpoint& endpoint)
{
    if (!isKnownToRewardsService(game)) {
        throw error_handling::TracedError(fmt::format("Game '{}' not supported in Rewards service.", game));
    }
    http::HttpRequest request = makeRewardsRequest(game, userId, token.isAuthenticated(), endpoint);
    http::HttpResponse response;
    const auto state = http::synchronous_request::perform(sender, request, response,
        fundamentals::toUnderlying(http::synchronous_request::RetryMode::Standard), abortSignal);
    // A completed exchange is not enough, since the service can answer with an error: 200 and 299
    // pass, 304 and 404 do not. hasValue() is tested before value() is read.
    const bool succeeded = state == http::synchronous_request::RequestState::Succeeded && response.status.hasValue()
        && fundamentals::toUnderlying(response.status.value()) >= 200
        && fundamentals::toUnderlying(response.status.value()) <= 299;
    if (!succeeded) {
        throw error_handling::TracedError(
            fmt::format("Failed getting rewards details for '{}', error code '{}'.", game, response.status));
    }

    const auto document = json::parseObject(response.body);
    if (!document.hasValue()) {
        throw error_handling::TracedError("Failed to serialize rewards response.");
    }
    const Poco::JSON::Object& object = document.value();
    // Checked before the get below, so a missing "items" is reported as such and not as a value of
    // the wrong type.
    json::requireField(object, "items", json::objectContext);
    const Poco::JSON::Array items = json::getArray(object.get("items"), "items", json::objectContext);
    QVector<int> ids;
    ids.reserve(static_cast<int>(items.size()));
    // One element that is no object, or has no usable "id", throws and discards the ids read so
    // far; a partial list is never returned. An empty array gives an empty list.
    for (const Poco::Dynamic::Var& element : items) {
        const Poco::JSON::Object item = json::getObject(element, "items", json::arrayContext);
        ids.push_back(json::getField<std::int32_t>(item, "id", json::objectContext));
    }
    return ids;
}

// The client manager and the executor are kept as references, so both must outlive the handler.
RewardsHandler::RewardsHandler(http::HttpClientManager& httpClientManager, scheduling::OperationExecutor& executor,
    QObject* parent, http::ServiceEndpoint endpoint)
    : QObject(parent)
    , m_httpClientManager(httpClientManager)
    , m_executor(executor)
    , m_endpoint(std::move(endpoint))
{
}

// An empty provider stands for user id 0, because calling an empty std::function would throw. The
// request is still made with that id.
void RewardsHandler::detectUnlockedRewards(
    const environment::ZelGameId& game, const std::function<std::uint64_t()>& userIdProvider)
{
    detectUnlockedRewards(game, userIdProvider ? userIdProvider() : std::uint64_t{0});
}

// The game and user id are captured by value, so the caller's objects may go away once this
// returns. The callbacks also capture this, so the handler must stay alive until the operation has
// ended.
void RewardsHandler::detectUnlockedRewards(const environment::ZelGameId& game, std::uint64_t userId)
{
    m_executor.schedule<QVector<int>>(
        "Detecting unlocked rewards.",
        [this, game, userId](const fundamentals::AbortSignal& abortSignal) {
            // The client manager is passed twice, once as the sender and once as the token state
            // that decides on the authorization header.
            logging::logInformation("Detecting unlocked rewards for '{}'.", game);
            return fetchUnlockedRewards(
                m_httpClientManager, m_httpClientManager, abortSignal, game, userId, m_endpoint);
        },
        [this, game](QVector<int>&& ids) {
            logging::logInformation("Detecting unlocked rewards for '{}' finished.", game);
            emit unlockedRewards(ids);
        },
        [this, game](const std::exception& error) {
            logging::logError("Detecting unlocked rewards for '{}' failed. {}", game, error.what());
            // Receivers get the same empty list after a failure as for a user without rewards;
            // only the log tells the two apart.
            emit unlockedRewards({});
        });
}

} // namespace zel::launcher_application
