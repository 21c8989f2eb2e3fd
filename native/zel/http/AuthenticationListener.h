#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/AuthenticationTokens.h"

#include <functional>
#include <string>
#include <string_view>

namespace zel::http {

class RequestSender;

namespace internals {

// Hears token events. Called without any lock of the client held, on the thread of the event.
// Public, since the HTTP client manager is one.
class AuthenticationListener {
public:
    virtual ~AuthenticationListener() = default;

    // Tokens arrived while none were present.
    virtual void onAuthenticated(const AuthenticationTokens& tokens) = 0;
    virtual void onAuthenticationFailed(const AuthenticationTokens& tokens) = 0;
    // The tokens were cleared, or the account service declared the credentials invalid.
    virtual void onAuthenticationLost() = 0;
    virtual void onAccessTokenRefreshed(const AuthenticationTokens& tokens) = 0;
    virtual void onAccessTokenRefreshFailed(const AuthenticationTokens& tokens) = 0;
    virtual void onAccessTokenExpired() = 0;
};

} // namespace internals

// Sends the refresh request (blocking) and returns its outcome: sender, refresh token, client
// identifier, client secret, session id.
using TokenRefresher = std::function<AuthenticationTokens(RequestSender&, const std::string&, std::string_view,
    std::string_view, const fundamentals::Optional<std::string>&)>;

} // namespace zel::http
