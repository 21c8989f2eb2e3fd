#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"

#include <cstdint>
#include <string>

namespace zel::http {

class HttpRequest;
class HttpResponse;

// Hears the outcome of one request. The client calls it from its own threads (onStarted on a
// worker thread, onSuccess and onError on a thread of the asynchronous task pool), so an
// implementation guards its own state. Every accepted request ends in exactly one onSuccess or
// onError, unless the sender drops it at shutdown.
class ResponseListener {
public:
    enum class ErrorType : std::uint8_t {
        Timeout = 0,
        HostNotFound = 1,
        Other = 2,
        NotAuthorizedError = 3,
        ServerProblemError = 4,
        ConnectionProblemError = 5,
        RetriesCountReached = 6,
        // The request was aborted or paused, or the client refused it while shutting down.
        BrokenDueToPauseOrAbort = 7,
    };

    virtual ~ResponseListener() = default;

    // The client begins to perform the request (after any throttling delay).
    virtual void onStarted() = 0;
    // No error was recorded and the request was not aborted, whatever its HTTP status: callers
    // judge the status themselves. The request is the client's copy, with the headers it added
    // and the address after redirects.
    virtual void onSuccess(const HttpRequest& request, const HttpResponse& response) = 0;
    // The response is present when one arrived.
    virtual void onError(
        const HttpRequest& request, const ErrorType& error, const fundamentals::Optional<HttpResponse>& response)
        = 0;
};

} // namespace zel::http

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<http::ResponseListener::ErrorType> = true;

template <>
[[nodiscard]] std::string toValueName<http::ResponseListener::ErrorType>(http::ResponseListener::ErrorType value);

} // namespace zel::fundamentals
