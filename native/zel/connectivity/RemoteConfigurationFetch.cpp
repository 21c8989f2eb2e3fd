/*
 * Fetches the launcher's component configuration in a background task and stores it process-wide.
 * The request goes to the host named by the remote configuration, so an API status check that
 * replaced that configuration earlier decides where it is sent. Success and failure end in
 * separate handlers that both call onFinished, which lets the caller carry on either way.
 */
#include "zel/connectivity/RemoteConfigurationFetch.h"

#include "zel/configuration/LauncherComponentConfiguration.h"
#include "zel/configuration/RemoteConfiguration.h"
#include "zel/connectivity/JsonFetch.h"
#include "zel/error_handling/TracedError.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/logging/Logging.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/service_library/BuildInformation.h"

#include <fmt/format.h>

namespace zel::connectivity {

namespace {

constexpr std::chrono::seconds componentConfigurationTimeout{2};

} // namespace

http::HttpRequest makeComponentConfigurationRequest(const std::string& componentVersion)
{
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http11;
    // The endpoint is built from a bare host, hence false for the https prefix.
    request.endpoint = http::httpsEndpointOfHost(configuration::remoteConfiguration().remoteConfigHost(false));
    request.path = QStringLiteral("components/zel_launcher");
    request.query.add("component_version", componentVersion);
    request.timeout = componentConfigurationTimeout;
    request.eTagCachingEnabled = true;
    return request;
}

// The task keeps only a reference to the sender, which must outlive it. onFinished is copied into
// both handlers, so the caller's function object may go once this returns.
void scheduleFetchRemoteConfiguration(
    scheduling::OperationExecutor& executor, http::RequestSender& sender, const std::function<void()>& onFinished)
{
    executor.schedule<bool>(
        "Scheduling fetching RemoteConfig.",
        [&sender](const fundamentals::AbortSignal& abortSignal) {
            logging::logDebug("Fetching RemoteConfig.");
            // Building the request inside the task resolves the host when the task runs, not when
            // it was scheduled.
            const http::HttpRequest request
                = makeComponentConfigurationRequest(fmt::format("{:s}", service_library::applicationVersion()));
            const auto document
                = fetchJsonObject(request, sender, abortSignal, http::synchronous_request::RetryMode::Single);
            if (!document.hasValue()) {
                // fetchJsonObject reports most failures as an empty result; throwing here routes
                // them to the error handler instead of the success one.
                throw error_handling::TracedError("Failed to fetch RemoteConfig.");
            }
            logging::logInformation("RemoteConfig fetched.");
            configuration::launcherComponentConfiguration().update(document.value());
            // The value carries no information: the success handler ignores it, and failure
            // travels as an exception.
            return true;
        },
        [onFinished](bool&&) { onFinished(); },
        [onFinished](const std::exception& exception) {
            logging::logError("An unexpected error occurred during fetching RemoteConfig. {}", exception.what());
            onFinished();
        });
}

} // namespace zel::connectivity
