#pragma once

// One blocking GET of an update text (a component manifest or its signature).

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/updater_metadata/MetadataRetrievalResult.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace zel::http {
class HttpResponse;
class RequestSender;
} // namespace zel::http

namespace zel::updater_metadata {

// Fetches the URL with "Cache-Control: no-cache" and the retry mode of the blocking layer (2: up to
// 10 attempts, 1: up to 5). Timeout for a 504 answer, whose body is not taken; otherwise the body
// is copied out as received and the result is OK for a 2xx status, OtherError for any other
// status, no status, a failed request or a URL that cannot be sent. A body longer than
// maximumBodySize bytes is not taken either: it is logged and the result is OtherError. Stops when
// the updater's abort signal is raised. Exceptions of the sender pass through.
[[nodiscard]] MetadataRetrievalResult retrieveText(http::RequestSender& sender, const std::string& url,
    std::string& body, http::HttpResponse& response, int retryMode, std::chrono::seconds timeout,
    std::size_t maximumBodySize, const fundamentals::SteadyClock& clock);

} // namespace zel::updater_metadata
