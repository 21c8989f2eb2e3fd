/*
 * Performs one blocking GET and reduces everything that can go wrong to a MetadataRetrievalResult.
 * The URL is split into endpoint, path and query, the blocking layer sends the request and fills
 * the response, and then status, body size and final state are judged in that order. The caller's
 * body is written only once the first two checks have passed.
 */
#include "zel/updater_metadata/TextRetrieval.h"

#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/SynchronousRequest.h"
#include "zel/http/Uri.h"
#include "zel/http/UriError.h"
#include "zel/logging/Logging.h"

#include <QtCore/QUrl>

namespace zel::updater_metadata {

namespace {

constexpr int gatewayTimeout = 504;
constexpr int firstSuccess = 200;
constexpr int lastSuccess = 299;

} // namespace

MetadataRetrievalResult retrieveText(http::RequestSender& sender, const std::string& url, std::string& body,
    http::HttpResponse& response, int retryMode, std::chrono::seconds timeout, std::size_t maximumBodySize,
    const fundamentals::SteadyClock& clock)
{
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::Medium);
    try {
        // Splitting happens before anything is sent, so a URL that fails here leaves body and
        // response untouched.
        const http::Uri uri(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
        request.endpoint = uri.endpoint;
        request.path = uri.path;
        request.query = uri.query;
    } catch (const http::UriError& error) {
        logging::logError("{}", error.what());
        return MetadataRetrievalResult::OtherError;
    }
    request.method = http::HttpMethod::Get;
    request.timeout = timeout;
    request.headers.replace("Cache-Control", "no-cache");

    const auto state = http::synchronous_request::perform(sender, request, response, retryMode,
        fundamentals::processAbortSignal(), fundamentals::processPauseSignal(), clock);

    // A missing status becomes 0, which lies outside 200 to 299 and so ends as OtherError.
    const int status = response.status.hasValue() ? static_cast<int>(response.status.value()) : 0;
    if (status == gatewayTimeout) {
        return MetadataRetrievalResult::Timeout;
    }
    const auto bodySize = static_cast<std::size_t>(response.body.size());
    if (bodySize > maximumBodySize) {
        logging::logError(
            "The reply from '{}' holds {} bytes, more than the {} bytes accepted.", url, bodySize, maximumBodySize);
        return MetadataRetrievalResult::OtherError;
    }
    // Copied before the last two checks, so a 404 with a 20-byte page returns OtherError and still
    // leaves those 20 bytes in body.
    body.assign(response.body.constData(), bodySize);
    if (state != http::synchronous_request::RequestState::Succeeded) {
        return MetadataRetrievalResult::OtherError;
    }
    return status >= firstSuccess && status <= lastSuccess ? MetadataRetrievalResult::OK
                                                           : MetadataRetrievalResult::OtherError;
}

} // namespace zel::updater_metadata
