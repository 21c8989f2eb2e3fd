#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/http/RequestSender.h"
#include "zel/metrics/LaunchEventData.h"
#include "zel/metrics/MetricsApi.h"
#include "zel/scheduling/OperationExecutor.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <string>

namespace zel::http {
class AuthenticatedRequestSender;
} // namespace zel::http

namespace zel::launcher_metrics {

enum class MetricEventType : std::uint8_t {
    app_launched = 0,
    game_launched = 1,
    launcher_skipped = 2,
};

// Sends the launcher's usage events to the telemetry service, one at a time on its own executor,
// so that a slow or failing request never blocks the window. Also gives every request of the
// launcher's HTTP client the "X-Instance" and "X-Visit" headers. The results are reported where
// the executor is pumped (the main thread); nothing is retried or kept for later.
class MetricsManager {
public:
    MetricsManager(std::string instanceId, http::AuthenticatedRequestSender& requestSender, std::string visitId,
        bool authorizationDisabled);

    // The collect functions run on the sending thread.
    void onAppLaunched(std::function<AppLaunchedData()> collectData);
    void onGameLaunchSuccess(std::function<GameLaunchedData()> collectData, const std::function<void(bool)>& onSent);
    // The page's own event; data that is not a JSON object is left out with an error line.
    void onFrontendMetricsDataReceived(const QString& type, const QString& date, const QVariant& data);

    // Identifies this run; the updater gets it as its session identifier.
    [[nodiscard]] const std::string& visitId() const noexcept { return m_visitId; }

    [[nodiscard]] scheduling::OperationExecutor& executor() noexcept { return m_executor; }

private:
    void sendMetrics(const std::function<void(const fundamentals::AbortSignal&)>& task, const std::string& eventName,
        const std::function<void(bool)>& onSent);
    [[nodiscard]] http::HeadersProvider metricsHeadersProvider() const;
    [[nodiscard]] metrics::MetricsApi metricsApi(const fundamentals::AbortSignal& abortSignal) const;

    http::AuthenticatedRequestSender& m_requestSender;
    std::string m_instanceId;
    std::string m_visitId;
    bool m_authorizationDisabled;
    // Last, so that it goes first: its destruction waits for running tasks, which read the above.
    scheduling::OperationExecutor m_executor;
};

// The current system time as an ISO 8601 UTC text with whole seconds and "Z".
[[nodiscard]] std::string currentEventDate();
// A new random UUID: 36 lower-case hexadecimal characters with hyphens, no braces.
[[nodiscard]] std::string newEventUuid();

} // namespace zel::launcher_metrics

namespace zel::fundamentals {

// Named "app_launched", "game_launched", "launcher_skipped".
template <>
inline constexpr bool hasValueNames<launcher_metrics::MetricEventType> = true;

template <>
[[nodiscard]] std::string toValueName<launcher_metrics::MetricEventType>(launcher_metrics::MetricEventType value);

} // namespace zel::fundamentals
