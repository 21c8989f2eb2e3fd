#pragma once

// The launcher's two online checks, each a named operation on an executor of the checker's own:
// the API status (which also refreshes the remote configuration) and the presence of a network
// adapter. The owner (the internet monitor) restarts the timers, schedules the checks when due,
// pumps the executor and hears the results as signals on the pumping thread.

#include "zel/connectivity/ApiStatus.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/preferences/Intervals.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/scheduling/ScheduledOperation.h"

#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zel::http {
class RequestSender;
} // namespace zel::http

namespace zel::connectivity {

class InternetConnectivityChecker : public QObject {
    Q_OBJECT

public:
    // The first API status check makes one attempt with firstRequestTimeout when it is given,
    // every later one (and the first without it) up to five with 15 s each. The clock times the
    // adapter check's period and must outlive the checker.
    InternetConnectivityChecker(http::RequestSender& sender, const preferences::Intervals& apiStatusInterval,
        const fundamentals::Optional<std::chrono::seconds>& firstRequestTimeout,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    ~InternetConnectivityChecker() override;

    InternetConnectivityChecker(const InternetConnectivityChecker&) = delete;
    InternetConnectivityChecker& operator=(const InternetConnectivityChecker&) = delete;

    // For the owner, on its thread.
    [[nodiscard]] scheduling::OperationExecutor& executor() noexcept { return m_executor; }
    [[nodiscard]] scheduling::ScheduledOperation<ApiStatus>& apiStatusCheck() noexcept { return m_apiStatusCheck; }
    [[nodiscard]] scheduling::ScheduledOperation<bool>& connectivityCheck() noexcept { return m_connectivityCheck; }
    [[nodiscard]] preferences::Intervals apiStatusInterval() const noexcept { return m_apiStatusInterval; }

signals:
    void apiStatusChecked(zel::connectivity::ApiStatus newStatus);
    void networkAdapterAvailabilityChecked(bool newAvailable);

private:
    void onApiStatusChecked(ApiStatus status);
    void onNetworkAdapterChecked(bool available);

    http::RequestSender& m_sender;
    scheduling::OperationExecutor m_executor;
    const fundamentals::SteadyClock& m_clock;
    scheduling::ScheduledOperation<ApiStatus> m_apiStatusCheck;
    scheduling::ScheduledOperation<bool> m_connectivityCheck;
    preferences::Intervals m_apiStatusInterval;
    // Written by the callbacks on the pumping thread, read by a running API status task.
    std::atomic<std::int64_t> m_apiRequestTimeoutSeconds;
    std::atomic<bool> m_apiCheckOnlyOnce;
    bool m_adapterCheckCompleted = false;
};

} // namespace zel::connectivity
