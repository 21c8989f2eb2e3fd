/*
 * Turns one blocking HTTP exchange into an optional JSON object. The transport state, the status
 * code and the body are checked in that order, and the first that fails gives an empty result.
 */
#include "zel/connectivity/JsonFetch.h"

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"

namespace zel::connectivity {

fundamentals::Optional<Poco::JSON::Object> fetchJsonObject(const http::HttpRequest& request,
    http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
    http::synchronous_request::RetryMode retryMode)
{
    // perform works on this copy, so the caller's request stays as it was.
    http::HttpRequest sent = request;
    http::HttpResponse response;
    const auto state = http::synchronous_request::perform(
        sender, sent, response, fundamentals::toUnderlying(retryMode), abortSignal);
    if (state != http::synchronous_request::RequestState::Succeeded || !response.status.hasValue()) {
        return {};
    }
    const int status = fundamentals::toUnderlying(response.status.value());
    // 200 and 299 pass; 304 and 404 give an empty result, which is left to the caller to report.
    if (status < 200 || status > 299) {
        return {};
    }
    auto document = json::parseObject(response.body);
    if (!document.hasValue()) {
        logging::logWarning("Could not deserialize vessa config json file from '{:uo}'. Response code '{}', file "
                            "contents: {}",
            sent, status, response.body.toStdString());
    }
    return document;
}

} // namespace zel::connectivity
