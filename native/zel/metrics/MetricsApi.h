#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/ResponseFetcher.h"
#include "zel/metrics/LaunchEventData.h"

#include <Poco/JSON/Object.h>

#include <chrono>
#include <string>
#include <string_view>

namespace zel::http {
class AuthenticatedRequestSender;
} // namespace zel::http

namespace zel::metrics {

// One launcher event as one request to the telemetry service. Every answer other than 204 fails
// the event: each send returns on 204 and throws otherwise (ResponseFetcherError when the request
// itself failed, UnexpectedHttpStatus for another status or an aborted request, TracedError when
// the event needed a signed-in user that is gone). Used for one event and dropped; blocks.
class MetricsApi : public http::ResponseFetcher {
public:
    MetricsApi(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& requestSender,
        std::string_view clientId, bool authorizationDisabled);

    // Never authorized.
    void sendAppLaunched(
        const std::string& date, const std::string& uuid, const launcher_metrics::AppLaunchedData& data);
    void sendGameLaunched(
        const std::string& date, const std::string& uuid, const launcher_metrics::GameLaunchedData& data);
    void sendEvent(const std::string& type, const std::string& date, const std::string& uuid,
        fundamentals::Optional<Poco::JSON::Object> data);

private:
    // Authorized when allowed and a user is signed in; throws when the user left in between.
    [[nodiscard]] bool isAuthorized(const std::string& eventType) const;
    void ensureSignedIn(const fundamentals::Optional<std::string>& eventType) const;
    void send(const std::string& type, const std::string& date, const std::string& uuid,
        fundamentals::Optional<Poco::JSON::Object> data, bool authorized, std::chrono::seconds timeout);

    http::AuthenticatedRequestSender& m_requestSender;
    std::string_view m_clientId;
    bool m_authorizationDisabled;
};

// The bodies' "data" objects.
[[nodiscard]] Poco::JSON::Object appLaunchedPayload(const launcher_metrics::AppLaunchedData& data);
[[nodiscard]] Poco::JSON::Object gameLaunchedPayload(const launcher_metrics::GameLaunchedData& data);

} // namespace zel::metrics
