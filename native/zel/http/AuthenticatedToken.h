#pragma once

#include "zel/http/AuthenticationTokens.h"

#include <string>

namespace zel::http {

// The state of the signed-in user's tokens. HttpClientManager implements it; the rewards handler
// uses it to ask for the user's rewards only with a usable access token.
class AuthenticatedToken {
public:
    virtual ~AuthenticatedToken() = default;

    [[nodiscard]] virtual bool isAuthenticated() const = 0;
    [[nodiscard]] virtual bool hasValidAccessToken() const = 0;
    [[nodiscard]] virtual const std::string& refreshToken() const = 0;
    [[nodiscard]] virtual const std::string& accessToken() const = 0;
    [[nodiscard]] virtual const TokenState& tokenState() const = 0;
};

} // namespace zel::http
