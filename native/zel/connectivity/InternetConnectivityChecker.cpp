/*
 * Runs the API status check and the network adapter check as operations on one executor and turns
 * their outcomes into Qt signals. The API task takes its timeout and attempt mode from two
 * atomics, which its result handler resets, so special settings last for the first check only. A
 * check that throws is still reported, as offline or unavailable.
 */
#include "zel/connectivity/InternetConnectivityChecker.h"

#include "zel/http/InternetConnection.h"
#include "zel/logging/Logging.h"

namespace zel::connectivity {

namespace {

constexpr std::int64_t laterRequestTimeoutSeconds = 15;
constexpr std::chrono::milliseconds adapterCheckPeriod{5000};

} // namespace

// The executor and the clock must stay declared before the two operations, whose constructors take
// them. The atomics are initialised later, which works because the lambdas read them only once a
// check runs. A first timeout of 3 s stores 3 and true; none stores 15 and false.
InternetConnectivityChecker::InternetConnectivityChecker(http::RequestSender& sender,
    const preferences::Intervals& apiStatusInterval,
    const fundamentals::Optional<std::chrono::seconds>& firstRequestTimeout, const fundamentals::SteadyClock& clock)
    : m_sender(sender)
    , m_executor("Internet Connectivity Checker", 2)
    , m_clock(clock)
    , m_apiStatusCheck(
          m_executor, "API status check",
          [this](const fundamentals::AbortSignal& abortSignal) {
              return checkApiStatus(abortSignal, m_sender, m_apiCheckOnlyOnce.load(),
                  std::chrono::seconds(m_apiRequestTimeoutSeconds.load()));
          },
          [this](ApiStatus&& status) { onApiStatusChecked(status); },
          [this](const std::exception& exception) {
              logging::logError("Unexpected error during API status check: {}", exception.what());
              // Going through the normal handler makes a failed first check use up the first-check
              // settings too.
              onApiStatusChecked(ApiStatus::Offline);
          })
    , m_connectivityCheck(
          m_executor, adapterCheckPeriod, clock, "Connectivity check",
          [](const fundamentals::AbortSignal&) { return http::isInternetConnectionAvailable(); },
          [this](bool&& available) { onNetworkAdapterChecked(available); },
          [this](const std::exception& exception) {
              logging::logError("Unexpected error during connectivity check: {}", exception.what());
              // Emits directly, so the timer restart in onNetworkAdapterChecked still waits for
              // the first check that returns a result.
              emit networkAdapterAvailabilityChecked(false);
          })
    , m_apiStatusInterval(apiStatusInterval)
    , m_apiRequestTimeoutSeconds(
          firstRequestTimeout.hasValue() ? firstRequestTimeout.value().count() : laterRequestTimeoutSeconds)
    , m_apiCheckOnlyOnce(firstRequestTimeout.hasValue())
{
}

InternetConnectivityChecker::~InternetConnectivityChecker()
{
    // The running tasks use this object; they end before its members go.
    m_executor.shutdown();
}

void InternetConnectivityChecker::onApiStatusChecked(ApiStatus status)
{
    // Both values change before the signal, so a listener that starts another check at once
    // already gets the later settings.
    m_apiRequestTimeoutSeconds = laterRequestTimeoutSeconds;
    m_apiCheckOnlyOnce = false;
    emit apiStatusChecked(status);
}

void InternetConnectivityChecker::onNetworkAdapterChecked(bool available)
{
    // Only the first result restarts the timer, which puts the next 5 s period after that result.
    if (!m_adapterCheckCompleted) {
        m_adapterCheckCompleted = true;
        m_connectivityCheck.restartTimer(m_clock, adapterCheckPeriod);
    }
    emit networkAdapterAvailabilityChecked(available);
}

} // namespace zel::connectivity
