/*
 * Wraps each launcher event in a task that gathers the data, adds an event UUID and sends it
 * through a MetricsApi made for that task. The three event methods funnel into sendMetrics, which
 * schedules the task and turns its outcome into a log line and an optional callback. A task that
 * returns counts as sent, one that throws as failed. The tasks reach the members through "this",
 * so the manager has to outlive them.
 */
#include "zel/launcher_metrics/MetricsManager.h"

#include "zel/http/AuthenticatedRequestSender.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/SharedConstants.h"

#include <Poco/UUIDGenerator.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>

#include <chrono>
#include <unordered_map>
#include <utility>

namespace zel::launcher_metrics {

MetricsManager::MetricsManager(std::string instanceId, http::AuthenticatedRequestSender& requestSender,
    std::string visitId, bool authorizationDisabled)
    : m_requestSender(requestSender)
    , m_instanceId(std::move(instanceId))
    , m_visitId(std::move(visitId))
    , m_authorizationDisabled(authorizationDisabled)
    , m_executor("MetricsManager request executor", 1)
{
    // The provider holds its own copies of both identifiers, so it does not depend on this object
    // once it is registered.
    m_requestSender.addHeadersProvider(metricsHeadersProvider());
}

void MetricsManager::onAppLaunched(std::function<AppLaunchedData()> collectData)
{
    sendMetrics(
        [this, collectData = std::move(collectData)](const fundamentals::AbortSignal& abortSignal) {
            // Collecting inside the task keeps the work off the caller's thread, and an exception
            // from it is reported like a failed upload. The event date is read when the task runs,
            // not when it is queued.
            const AppLaunchedData data = collectData();
            metricsApi(abortSignal).sendAppLaunched(currentEventDate(), newEventUuid(), data);
        },
        fundamentals::toValueName(MetricEventType::app_launched), {});
}

void MetricsManager::onGameLaunchSuccess(
    std::function<GameLaunchedData()> collectData, const std::function<void(bool)>& onSent)
{
    sendMetrics(
        [this, collectData = std::move(collectData)](const fundamentals::AbortSignal& abortSignal) {
            const GameLaunchedData data = collectData();
            metricsApi(abortSignal).sendGameLaunched(currentEventDate(), newEventUuid(), data);
        },
        fundamentals::toValueName(MetricEventType::game_launched), onSent);
}

void MetricsManager::onFrontendMetricsDataReceived(const QString& type, const QString& date, const QVariant& data)
{
    // The strings are converted and captured by value because the references are gone by the time
    // the task runs. The date is the page's own, unlike that of the other two events.
    sendMetrics(
        [this, type = type.toStdString(), date = date.toStdString(), data](
            const fundamentals::AbortSignal& abortSignal) {
            fundamentals::Optional<Poco::JSON::Object> payload;
            // Null data means an event without payload. A map such as {a: 1} becomes the text
            // {"a":1}; a bare number gives an empty document, which fails to parse, and the event
            // is then still sent without payload.
            if (!data.isNull()) {
                payload = json::parseObject(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact));
                if (!payload.hasValue()) {
                    logging::logError("Failed to parse frontend metrics data: '{}'.", data.toString());
                }
            }
            metricsApi(abortSignal).sendEvent(type, date, newEventUuid(), std::move(payload));
        },
        type.toStdString(), {});
}

void MetricsManager::sendMetrics(const std::function<void(const fundamentals::AbortSignal&)>& task,
    const std::string& eventName, const std::function<void(bool)>& onSent)
{
    // Task, name and callback are copied into the lambdas, since they are used after this method
    // has returned. The bool result carries no information; only the choice of handler does.
    m_executor.schedule<bool>(
        fmt::format("Sending '{}' launcher metrics to backend", eventName),
        [task](const fundamentals::AbortSignal& abortSignal) {
            task(abortSignal);
            return true;
        },
        [eventName, onSent](bool&&) {
            logging::logDebug("Successfully uploaded '{}' launcher metrics to backend.", eventName);
            // Callers that want no report pass an empty function, and calling that would throw.
            if (onSent) {
                onSent(true);
            }
        },
        [eventName, onSent](const std::exception& error) {
            logging::logError("Failed to upload '{}' launcher metrics to backend. {}", eventName, error.what());
            if (onSent) {
                onSent(false);
            }
        });
}

http::HeadersProvider MetricsManager::metricsHeadersProvider() const
{
    return [instanceId = m_instanceId, visitId = m_visitId] {
        return std::unordered_map<std::string, std::string>{{"X-Instance", instanceId}, {"X-Visit", visitId}};
    };
}

metrics::MetricsApi MetricsManager::metricsApi(const fundamentals::AbortSignal& abortSignal) const
{
    // Built anew for each task, because the abort signal belongs to the one running task.
    return metrics::MetricsApi(
        abortSignal, m_requestSender, service_library::launcherClientId, m_authorizationDisabled);
}

std::string currentEventDate()
{
    const auto now
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    // The milliseconds are cut off, not rounded: 1500 ms after the epoch gives
    // "1970-01-01T00:00:01Z".
    return QDateTime::fromMSecsSinceEpoch(now.count(), Qt::UTC).toString(Qt::ISODate).toStdString();
}

std::string newEventUuid()
{
    return Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
}

} // namespace zel::launcher_metrics

namespace zel::fundamentals {

template <>
std::string toValueName<launcher_metrics::MetricEventType>(launcher_metrics::MetricEventType value)
{
    // Without a default case a compiler can warn about an enumerator that has no name here; a
    // value outside the enumeration ends at the call below the switch.
    switch (value) {
    case launcher_metrics::MetricEventType::app_launched:
        return "app_launched";
    case launcher_metrics::MetricEventType::game_launched:
        return "game_launched";
    case launcher_metrics::MetricEventType::launcher_skipped:
        return "launcher_skipped";
    }
    throwUnrecognisedConversion("MetricEventType", toUnderlying(value));
}

} // namespace zel::fundamentals
