/*
 * Splits a configured host at its last colon into name and port and builds an https endpoint, so
 * "example:8443" gives "example" and 8443.
 */
#include "zel/http/ServiceHostEndpoint.h"

#include "zel/http/UriError.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace zel::http {

ServiceEndpoint httpsEndpointOfHost(std::string_view host)
{
    std::string_view name = host;
    std::uint16_t port = 443;
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        const std::string_view portText = host.substr(colon + 1);
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // Parsing must use up the whole text: "80x" stops early, while "70000" and an empty port
        // set the error.
        if (error != std::errc() || end != portText.data() + portText.size() || port == 0) {
            throw UriError(std::string(host), "The port is not a number from 1 to 65535.");
        }
    }
    // Catches both an empty host and one such as ":443".
    if (name.empty()) {
        throw UriError(std::string(host), "The host name is empty.");
    }
    return ServiceEndpoint{Scheme::Https, std::string(name), port};
}

} // namespace zel::http
