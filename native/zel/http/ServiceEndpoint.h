#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/Scheme.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace zel::http {

// Where a service is reached. A new endpoint is http on port 80 with no host; the services
// set it field by field from their configured hosts.
struct ServiceEndpoint {
    Scheme scheme = Scheme::Http;
    // Host name or address (UTF-8); empty only for "file".
    std::string host;
    // Empty for a scheme without ports.
    fundamentals::Optional<std::uint16_t> port = std::uint16_t{80};

    friend bool operator==(const ServiceEndpoint&, const ServiceEndpoint&) = default;
};

// "scheme://host", with ":port" only for a port other than the scheme's default. Throws
// UriError for a port on a scheme that has none.
[[nodiscard]] std::string toText(const ServiceEndpoint& endpoint);

} // namespace zel::http

template <>
struct fmt::formatter<zel::http::ServiceEndpoint> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const zel::http::ServiceEndpoint& endpoint, FormatContext& context) const -> decltype(context.out())
    {
        const std::string text = zel::http::toText(endpoint);
        return std::copy(text.begin(), text.end(), context.out());
    }
};
