/*
 * Combines two recurring checks, for a network adapter and for the API status, into one online
 * status. processChecks has to be called repeatedly, since it schedules the checks that are due
 * and processes the executor; the checker's signals then lead to the two slots. The adapter takes
 * precedence: unless one is known to be present, an API answer can only lead to Offline. Both
 * slots pass on changes alone, through changeOnlineStatus.
 */
#include "zel/launcher_application/InternetMonitor.h"

#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/preferences/Intervals.h"

#include <stdexcept>

namespace zel::launcher_application {

namespace {

constexpr std::chrono::seconds firstApiStatusTimeout{5};
constexpr std::chrono::milliseconds firstAdapterCheckDelay{1000};

} // namespace

InternetMonitor::InternetMonitor(http::RequestSender& sender, QObject* parent, const fundamentals::SteadyClock& clock)
    : QObject(parent)
    , m_checker(sender, preferences::Intervals::Fixed, firstApiStatusTimeout, clock)
{
    connect(&m_checker, &connectivity::InternetConnectivityChecker::apiStatusChecked, this,
        &InternetMonitor::onApiStatusChecked);
    connect(&m_checker, &connectivity::InternetConnectivityChecker::networkAdapterAvailabilityChecked, this,
        &InternetMonitor::onNetworkAdapterAvailabilityChecked);
    m_checker.apiStatusCheck().restartTimer(
        clock, std::chrono::milliseconds(preferences::intervalDuration(m_checker.apiStatusInterval()).count()));
    // The first adapter check falls due after one second. If it finds an adapter, it schedules the
    // API check at once, which then need not wait for the interval set above.
    m_checker.connectivityCheck().restartTimer(clock, firstAdapterCheckDelay);
}

void InternetMonitor::processChecks()
{
    (void)m_checker.connectivityCheck().scheduleIfDue();
    (void)m_checker.apiStatusCheck().scheduleIfDue();
    // Comes after the scheduling, so that checks queued just above are already there when the
    // executor is processed.
    m_checker.executor().processOperations();
}

void InternetMonitor::shutDown()
{
    // Both checks are stopped before the executor goes down, so neither is left to be scheduled on
    // it.
    m_checker.apiStatusCheck().stop();
    m_checker.connectivityCheck().stop();
    m_checker.executor().shutdown();
}

void InternetMonitor::onNetworkAdapterAvailabilityChecked(bool networkAdapterPresent)
{
    const NetworkInterfaceStatus status
        = networkAdapterPresent ? NetworkInterfaceStatus::HasInterface : NetworkInterfaceStatus::NoInterface;
    // The status computed here is never Unknown, so as long as Unknown is stored, either answer
    // counts as a change.
    if (status == m_interfaceStatus) {
        return;
    }
    logging::logDebug(
        "The network adapter interface present status has changed from '{}' to '{}'.", m_interfaceStatus, status);
    m_interfaceStatus = status;

    if (status == NetworkInterfaceStatus::HasInterface) {
        // The online state follows from the answer of this check.
        logging::operationExecutorLogger.debug("Force-scheduling operation '{}'.", m_checker.apiStatusCheck().name());
        m_checker.apiStatusCheck().schedule();
        return;
    }
    // Both Online and Unknown go on to Offline; only a status that is Offline already returns,
    // which avoids a second signal.
    if (m_onlineStatus.load() == OnlineStatus::Offline) {
        logging::logTrace("Not changing the network adapter interface as it has not changed and the API status is "
                          "already offline.");
        return;
    }
    logging::logInformation("The network adapter interface is not present, switching to offline mode.");
    changeOnlineStatus(OnlineStatus::Offline);
}

void InternetMonitor::onApiStatusChecked(connectivity::ApiStatus apiStatus)
{
    // Anything but HasInterface takes the path below, Unknown included: an Online answer that
    // arrives before an adapter was found still gives Offline.
    if (m_interfaceStatus == NetworkInterfaceStatus::HasInterface) {
        OnlineStatus status = OnlineStatus::Unknown;
        switch (apiStatus) {
        case connectivity::ApiStatus::Unknown:
            status = OnlineStatus::Unknown;
            break;
        case connectivity::ApiStatus::Online:
            status = OnlineStatus::Online;
            break;
        case connectivity::ApiStatus::Offline:
            status = OnlineStatus::Offline;
            break;
        default:
            throw std::logic_error(fmt::format("Unknown API status value: {}.", fundamentals::toUnderlying(apiStatus)));
        }
        // Repeated answers stop here. Going from Online to Unknown is a change like any other and
        // is signalled.
        if (status == m_onlineStatus.load()) {
            logging::logTrace("Not changing online status as the API status has not changed, {}.",
                fundamentals::toUnderlying(apiStatus));
            return;
        }
        logging::logInformation("The internet API status changed to '{}'.", apiStatus);
        changeOnlineStatus(status);
        return;
    }

    if (apiStatus == connectivity::ApiStatus::Online) {
        logging::logWarning(
            "Received '{}' API status while no network adapter is available, will remain offline.", apiStatus);
    }
    if (m_onlineStatus.load() == OnlineStatus::Offline) {
        return;
    }
    logging::logInformation("No network interface is present, forcing online status to be offline.");
    changeOnlineStatus(OnlineStatus::Offline);
}

void InternetMonitor::changeOnlineStatus(OnlineStatus status)
{
    // Stored before the signal, so a directly connected slot that reads the status finds the new
    // value. The callers compare first; this method would signal an equal status again.
    m_onlineStatus.store(status);
    emit connectivityStatusChanged(status);
}

} // namespace zel::launcher_application

namespace zel::fundamentals {

// Supplies the names for the adapter status in the log messages above.
template <>
std::string toValueName<launcher_application::InternetMonitor::NetworkInterfaceStatus>(
    launcher_application::InternetMonitor::NetworkInterfaceStatus value)
{
    using Status = launcher_application::InternetMonitor::NetworkInterfaceStatus;
    switch (value) {
    case Status::Unknown:
        return "Unknown";
    case Status::NoInterface:
        return "NoInterface";
    case Status::HasInterface:
        return "HasInterface";
    }
    // Reached only by a value outside the three enumerators, as each case returns.
    throwUnrecognisedConversion("NetworkInterfaceStatus", toUnderlying(value));
}

} // namespace zel::fundamentals
