#pragma once

// Blocking requests for small JSON documents of the maker's services.

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/ServiceEndpoint.h"
#include "zel/http/SynchronousRequest.h"

#include <Poco/JSON/Object.h>

#include <string>

namespace zel::fundamentals {
class AbortSignal;
} // namespace zel::fundamentals

namespace zel::http {
class HttpRequest;
class RequestSender;
} // namespace zel::http

namespace zel::connectivity {

// Sends the request through synchronous_request::perform and parses the body of a 2xx answer as
// a JSON object. Empty for a failed or aborted request, a missing or non-2xx status, or a body
// that is no object (the last logged as a warning). The sender's exceptions pass through.
[[nodiscard]] fundamentals::Optional<Poco::JSON::Object> fetchJsonObject(const http::HttpRequest& request,
    http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
    http::synchronous_request::RetryMode retryMode);

} // namespace zel::connectivity
