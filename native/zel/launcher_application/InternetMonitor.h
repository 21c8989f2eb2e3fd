#pragma once

#include "zel/connectivity/ApiStatus.h"
#include "zel/connectivity/InternetConnectionInterface.h"
#include "zel/connectivity/InternetConnectivityChecker.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/launcher_application/OnlineStatus.h"

#include <QtCore/QObject>

#include <atomic>
#include <cstdint>

namespace zel::http {
class RequestSender;
}

namespace zel::launcher_application {

// Turns the presence of a network adapter and the maker's API status into the launcher's online
// state: Online only while an adapter is present and the last API status was Online. Owns the
// connectivity checker; the application's tick runs its checks. Main thread; onlineStatus() from
// any thread.
class InternetMonitor : public QObject, public connectivity::InternetConnectionInterface {
    Q_OBJECT

public:
    enum class NetworkInterfaceStatus : std::int32_t {
        Unknown = 0,
        NoInterface = 1,
        HasInterface = 2,
    };

    // The first adapter check is due one second after construction, the first API status check
    // after the fixed interval. The clock times both and must outlive the monitor.
    InternetMonitor(http::RequestSender& sender, QObject* parent,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

    [[nodiscard]] OnlineStatus onlineStatus() const override { return m_onlineStatus.load(); }

    // The due checks and the pump of the checker's executor; part of every tick.
    void processChecks();

    // At quit: the checks are never due again and the checker's executor ends its operations.
    void shutDown();

    [[nodiscard]] connectivity::InternetConnectivityChecker& checker() noexcept { return m_checker; }

signals:
    void connectivityStatusChanged(zel::launcher_application::OnlineStatus status);

public slots:
    void onApiStatusChecked(zel::connectivity::ApiStatus apiStatus);
    void onNetworkAdapterAvailabilityChecked(bool networkAdapterPresent);

private:
    void changeOnlineStatus(OnlineStatus status);

    NetworkInterfaceStatus m_interfaceStatus = NetworkInterfaceStatus::Unknown;
    std::atomic<OnlineStatus> m_onlineStatus{OnlineStatus::Unknown};
    connectivity::InternetConnectivityChecker m_checker;
};

} // namespace zel::launcher_application

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<launcher_application::InternetMonitor::NetworkInterfaceStatus> = true;

template <>
[[nodiscard]] std::string toValueName<launcher_application::InternetMonitor::NetworkInterfaceStatus>(
    launcher_application::InternetMonitor::NetworkInterfaceStatus value);

} // namespace zel::fundamentals
