#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/ServiceEndpoint.h"

#include <QtCore/QObject>
#include <QtCore/QVector>

#include <cstdint>
#include <functional>

namespace zel::fundamentals {
class AbortSignal;
}
namespace zel::http {
class AuthenticatedToken;
class HttpClientManager;
class RequestSender;
} // namespace zel::http
namespace zel::scheduling {
class OperationExecutor;
}

namespace zel::launcher_application {

// The rewards service: https on port 443 of its built-in host.
[[nodiscard]] http::ServiceEndpoint rewardsServiceEndpoint();

// GET "v1/users/<user id>/products/<network id>/rewards", High priority, 20 s, with the bearer
// header only when authorised. Throws std::logic_error for a game without a network id.
[[nodiscard]] http::HttpRequest makeRewardsRequest(const environment::ZelGameId& game, std::uint64_t userId,
    bool authorised, const http::ServiceEndpoint& endpoint = rewardsServiceEndpoint());

// The ids of the user's unlocked rewards for the game, in the service's order. Blocks for the
// request (up to 5 attempts); authorised when the token state says the user is signed in.
// Throws TracedError for a game the service does not know (nothing is sent), a failed request
// or a status other than 2xx, and a body that is no JSON object; JsonError for missing or
// mistyped members.
[[nodiscard]] QVector<int> fetchUnlockedRewards(http::RequestSender& sender, const http::AuthenticatedToken& token,
    const fundamentals::AbortSignal& abortSignal, const environment::ZelGameId& game, std::uint64_t userId,
    const http::ServiceEndpoint& endpoint = rewardsServiceEndpoint());

// Reads the player's unlocked rewards from the rewards service on the application's executor.
// Each detection ends in one unlockedRewards on the thread that pumps the executor (empty after
// a failure), unless the executor is shutting down. Main thread.
class RewardsHandler : public QObject {
    Q_OBJECT

public:
    RewardsHandler(http::HttpClientManager& httpClientManager, scheduling::OperationExecutor& executor, QObject* parent,
        http::ServiceEndpoint endpoint = rewardsServiceEndpoint());

    // Asks the provider for the user id now, on the calling thread.
    void detectUnlockedRewards(
        const environment::ZelGameId& game, const std::function<std::uint64_t()>& userIdProvider);
    void detectUnlockedRewards(const environment::ZelGameId& game, std::uint64_t userId);

signals:
    void unlockedRewards(const QVector<int>& unlockedRewards);

private:
    http::HttpClientManager& m_httpClientManager;
    scheduling::OperationExecutor& m_executor;
    http::ServiceEndpoint m_endpoint;
};

} // namespace zel::launcher_application
