#pragma once

#include "zel/http/PlainTextFormatter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::http {

// The URL schemes the programs meet; "zellauncher" is the launcher's own.
enum class Scheme : std::uint8_t {
    File = 0,
    Http = 1,
    Https = 2,
    Ws = 3,
    Wss = 4,
    About = 5,
    ZelLauncher = 6,
};

// "file", "http", ...; throws the strong-enumeration conversion error for any other value.
[[nodiscard]] std::string_view toText(Scheme scheme);

// Ignores letter case. Throws UriError (the text as the URI) for a scheme not listed above.
[[nodiscard]] Scheme schemeFromText(const std::string& text);

// 80 for http and ws, 443 for https and wss. Throws UriError for a scheme without ports.
[[nodiscard]] std::uint16_t defaultPort(Scheme scheme);

} // namespace zel::http

template <>
inline constexpr bool zel::http::isPlainTextEnumeration<zel::http::Scheme> = true;
