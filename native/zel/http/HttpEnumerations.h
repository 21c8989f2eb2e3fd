#pragma once

// The small enumerations that describe a request, with their text forms.

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/http/PlainTextFormatter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::http {

// The client refuses to send Unknown.
enum class HttpMethod : std::uint8_t {
    Unknown = 0,
    Get = 1,
    Head = 2,
    Post = 3,
    Put = 4,
    Delete = 5,
};

enum class HttpVersion : std::uint8_t {
    Http10 = 0,
    Http11 = 1,
};

// Also the bits of a request's set of accepted encodings (identity has none).
enum class ContentEncoding : std::uint32_t {
    Identity = 0,
    Gzip = 1,
    Deflate = 2,
};

// "Unknown", "Get", ... and "1.0", "1.1"; both throw the strong-enumeration conversion error for
// a value outside the enumeration.
[[nodiscard]] std::string_view toText(HttpMethod method);
[[nodiscard]] std::string_view toText(HttpVersion version);

// "identity" for the empty set, else the names of its members, gzip before deflate, joined by
// ", "; other bits add nothing.
[[nodiscard]] std::string acceptedEncodingsText(std::uint32_t acceptedEncodings);

} // namespace zel::http

template <>
inline constexpr bool zel::http::isPlainTextEnumeration<zel::http::HttpMethod> = true;
template <>
inline constexpr bool zel::http::isPlainTextEnumeration<zel::http::HttpVersion> = true;

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<http::ContentEncoding> = true;

// "identity", "gzip", "deflate".
template <>
[[nodiscard]] std::string toValueName<http::ContentEncoding>(http::ContentEncoding value);

} // namespace zel::fundamentals
