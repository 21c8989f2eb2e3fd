#pragma once

#include <functional>
#include <string>

namespace zel::authentication {

// Where the maker's account service is reached and with which client credentials. The hosts are
// asked for every request; each is a host name with an optional ":port" (443 without one).
struct ZelAccountService {
    std::string clientId;
    std::string clientSecret;
    // The token, logout and device-login endpoints.
    std::function<std::string()> accountHost;
    // Exchanges refresh tokens that are not JWTs.
    std::function<std::string()> legacyAuthHost;
};

// The service as the build settings give it.
[[nodiscard]] ZelAccountService buildAccountService();

} // namespace zel::authentication
