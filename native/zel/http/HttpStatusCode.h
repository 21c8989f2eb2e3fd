#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

class QNetworkReply;

namespace zel::http {

// The registered HTTP status codes (without the reserved 306) plus 418 and 529.
enum class HttpStatusCode : int {
    Continue = 100,
    SwitchingProtocols = 101,
    Processing = 102,
    EarlyHints = 103,
    Ok = 200,
    Created = 201,
    Accepted = 202,
    NonAuthoritativeInformation = 203,
    NoContent = 204,
    ResetContent = 205,
    PartialContent = 206,
    MultiStatus = 207,
    AlreadyReported = 208,
    ImUsed = 226,
    MultipleChoices = 300,
    MovedPermanently = 301,
    Found = 302,
    SeeOther = 303,
    NotModified = 304,
    UseProxy = 305,
    TemporaryRedirect = 307,
    PermanentRedirect = 308,
    BadRequest = 400,
    Unauthorized = 401,
    PaymentRequired = 402,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    NotAcceptable = 406,
    ProxyAuthenticationRequired = 407,
    RequestTimeout = 408,
    Conflict = 409,
    Gone = 410,
    LengthRequired = 411,
    PreconditionFailed = 412,
    PayloadTooLarge = 413,
    UriTooLong = 414,
    UnsupportedMediaType = 415,
    RangeNotSatisfiable = 416,
    ExpectationFailed = 417,
    ImATeapot = 418,
    MisdirectedRequest = 421,
    UnprocessableEntity = 422,
    Locked = 423,
    FailedDependency = 424,
    TooEarly = 425,
    UpgradeRequired = 426,
    PreconditionRequired = 428,
    TooManyRequests = 429,
    RequestHeaderFieldsTooLarge = 431,
    UnavailableForLegalReasons = 451,
    InternalServerError = 500,
    NotImplemented = 501,
    BadGateway = 502,
    ServiceUnavailable = 503,
    GatewayTimeout = 504,
    HttpVersionNotSupported = 505,
    VariantAlsoNegotiates = 506,
    InsufficientStorage = 507,
    LoopDetected = 508,
    NotExtended = 510,
    NetworkAuthenticationRequired = 511,
    SiteIsOverloaded = 529,
};

// Throws std::logic_error "Failed to covert '<number>' to an HTTP status code." for a number
// that is not listed above.
[[nodiscard]] HttpStatusCode toHttpStatusCode(int number);

// The reply's status attribute; empty when it has none, it is not a number or it is not listed.
// Never throws.
[[nodiscard]] fundamentals::Optional<HttpStatusCode> statusCodeFromReply(const QNetworkReply& reply);

// Throws the strong-enumeration conversion error for a value that is not listed.
[[nodiscard]] std::string_view toReasonPhrase(HttpStatusCode code);

} // namespace zel::http

// "{}" and "{:f}" "404 - Not Found", "{:c}" "404", "{:m}" "Not Found".
template <>
struct fmt::formatter<zel::http::HttpStatusCode> {
    char mode = 'f';

    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin())
    {
        auto position = context.begin();
        if (position != context.end() && (*position == 'f' || *position == 'c' || *position == 'm')) {
            mode = *position;
            ++position;
        }
        if (position != context.end() && *position != '}') {
            throw fmt::format_error("invalid format specifier");
        }
        return position;
    }

    template <typename FormatContext>
    auto format(zel::http::HttpStatusCode code, FormatContext& context) const -> decltype(context.out())
    {
        switch (mode) {
        case 'c':
            return fmt::format_to(context.out(), "{}", static_cast<int>(code));
        case 'm':
            return fmt::format_to(context.out(), "{}", zel::http::toReasonPhrase(code));
        default:
            return fmt::format_to(context.out(), "{} - {}", static_cast<int>(code), zel::http::toReasonPhrase(code));
        }
    }
};
