#pragma once

// Whether the maker's API answers and says it is online. The API-status document also carries
// the remote configuration, which every check that receives one replaces.

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/SynchronousRequest.h"

#include <chrono>
#include <cstdint>

namespace zel::fundamentals {
class AbortSignal;
} // namespace zel::fundamentals

namespace zel::http {
class RequestSender;
} // namespace zel::http

namespace zel::connectivity {

enum class ApiStatus : std::int32_t {
    Unknown = 0,
    Online = 1,
    Offline = 2,
};

// GET "desktop-vessa-client/config.json" on the API-status host, no authorisation, high
// priority, with the timeout.
[[nodiscard]] http::HttpRequest makeApiStatusRequest(const std::chrono::seconds& timeout);

// Online exactly when the document's "status" is "online". Replaces the process-wide remote
// configuration with the document's (keeping the telemetry backend in force) before the status
// is read. Empty when no document came back. Throws what the parse throws (the configuration
// then stays), and the JSON error of a "status" that is no text (after the replacement).
[[nodiscard]] fundamentals::Optional<ApiStatus> requestApiStatus(const fundamentals::AbortSignal& abortSignal,
    http::RequestSender& sender, http::synchronous_request::RetryMode retryMode, const std::chrono::seconds& timeout);

// requestApiStatus with one attempt when onlyOnce, else the standard five; Offline for every
// failure, each logged. Never throws.
[[nodiscard]] ApiStatus checkApiStatus(const fundamentals::AbortSignal& abortSignal, http::RequestSender& sender,
    bool onlyOnce, const std::chrono::seconds& timeout) noexcept;

} // namespace zel::connectivity

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<connectivity::ApiStatus> = true;

template <>
[[nodiscard]] std::string toValueName<connectivity::ApiStatus>(connectivity::ApiStatus value);

} // namespace zel::fundamentals
