/*
 * Downloads the status document, installs the remote configuration it carries and reduces its
 * "status" field to an online or offline verdict. checkApiStatus picks the retry mode and turns
 * failures into Offline, while requestApiStatus does the fetching and reading. The request's host
 * comes from the same process-wide configuration that a check replaces, so a host override in one
 * document first affects the request of the next check.
 */
#include "zel/connectivity/ApiStatus.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/connectivity/JsonFetch.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/json/FieldReaders.h"
#include "zel/logging/Logging.h"

namespace zel::connectivity {

namespace {

constexpr std::string_view statusKey = "status";
constexpr std::string_view onlineStatus = "online";

} // namespace

http::HttpRequest makeApiStatusRequest(const std::chrono::seconds& timeout)
{
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http11;
    request.endpoint = http::httpsEndpointOfHost(configuration::remoteConfiguration().apiStatusHost());
    request.path = QStringLiteral("desktop-vessa-client/config.json");
    request.timeout = timeout;
    request.eTagCachingEnabled = true;
    return request;
}

fundamentals::Optional<ApiStatus> requestApiStatus(const fundamentals::AbortSignal& abortSignal,
    http::RequestSender& sender, http::synchronous_request::RetryMode retryMode, const std::chrono::seconds& timeout)
{
    const auto document = fetchJsonObject(makeApiStatusRequest(timeout), sender, abortSignal, retryMode);
    if (!document.hasValue()) {
        return {};
    }
    // Parsing starts from the defaults, and the replacement swaps the whole instance. The backend
    // therefore has to be read out first and handed in, or every check would set it back to
    // InsightsCollector.
    const configuration::TelemetryBackend backend = configuration::currentTelemetryBackend();
    configuration::setRemoteConfiguration(configuration::parseRemoteConfiguration(document, backend));

    const Poco::JSON::Object& root = document.value();
    // A missing or null field is answered before the conversion and yields a real Offline, not an
    // empty result, so checkApiStatus logs it as a completed check.
    if (!json::hasField(root, statusKey) || root.isNull(std::string(statusKey))) {
        return ApiStatus::Offline;
    }
    const std::string status
        = json::convertField<std::string>(root.get(std::string(statusKey)), statusKey, json::objectContext);
    // The comparison is exact: "Online" or "online " with a trailing space both give Offline.
    return status == onlineStatus ? ApiStatus::Online : ApiStatus::Offline;
}

ApiStatus checkApiStatus(const fundamentals::AbortSignal& abortSignal, http::RequestSender& sender, bool onlyOnce,
    const std::chrono::seconds& timeout) noexcept
{
    logging::logTrace("Checking API status {}.", onlyOnce ? "only once" : "with a few attempts");
    try {
        const auto status = requestApiStatus(abortSignal, sender,
            onlyOnce ? http::synchronous_request::RetryMode::Single : http::synchronous_request::RetryMode::Standard,
            timeout);
        // A "status" of "busy" arrives here as Offline and is logged as 2; a 404 arrives as an
        // empty result and takes the warning below.
        if (status.hasValue()) {
            logging::logTrace("Successfully checked API status: {}", fundamentals::toUnderlying(status.value()));
            return status.value();
        }
        logging::logWarning("Failed to check API status. Assuming it's offline.");
    } catch (const std::exception& exception) {
        logging::logError("Failed to check API status (assuming it's offline). {}", exception.what());
    } catch (...) {
        // The function is noexcept, so an exception leaving it would end the process; this branch
        // takes those not derived from std::exception.
        logging::logError("Failed to check API status (assuming it's offline). {}", "Unknown error.");
    }
    return ApiStatus::Offline;
}

} // namespace zel::connectivity

namespace zel::fundamentals {

template <>
std::string toValueName<connectivity::ApiStatus>(connectivity::ApiStatus value)
{
    // Without a default label the compiler can warn about an enumerator left out. A number cast in
    // from outside the range, such as 3, matches no case and reaches the throw.
    switch (value) {
    case connectivity::ApiStatus::Unknown:
        return "Unknown";
    case connectivity::ApiStatus::Online:
        return "Online";
    case connectivity::ApiStatus::Offline:
        return "Offline";
    }
    throwUnrecognisedConversion("zel::connectivity::ApiStatus", toUnderlying(value));
}

} // namespace zel::fundamentals
