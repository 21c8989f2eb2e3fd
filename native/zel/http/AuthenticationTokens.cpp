/*
 * Makes the token outcome fit for queued Qt signals by registering its meta type, and turns tokens
 * and token states into short text for logs.
 */
#include "zel/http/AuthenticationTokens.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace zel::http {

AuthenticationTokens::AuthenticationTokens(std::string access, std::string refresh, std::uint64_t user,
    std::int64_t lifetime, fundamentals::Optional<std::string> session, Status outcome)
    : status(outcome)
    , accessToken(std::move(access))
    , refreshToken(std::move(refresh))
    , userId(user)
    , expiresIn(lifetime)
    , sessionId(std::move(session))
{
}

void registerAuthenticationTokensMetaType()
{
    // The function-local static runs the lambda once, even when several threads make the first
    // call together; later calls find it initialised.
    static const bool registered = [] {
        qRegisterMetaType<AuthenticationTokens>("zel::http::AuthenticationTokens");
        qRegisterMetaType<AuthenticationTokens>("http::AuthenticationTokens");
        return true;
    }();
    (void)registered;
}

namespace internals {

std::string tokenLogText(const std::string& token)
{
    // A quarter of the token, at most four characters: enough to tell two tokens apart in a log.
    const std::size_t shown = std::min<std::size_t>(4, token.size() / 4);
    // A token of 10 characters shows 2 of them (10 / 4), one of 40 shows 4, and one of 3 or fewer
    // shows none, only its length.
    return fmt::format("{}...({} chars)", token.substr(0, shown), token.size());
}

} // namespace internals

} // namespace zel::http

namespace zel::fundamentals {

template <>
std::string toValueName<http::TokenState>(http::TokenState value)
{
    switch (value) {
    case http::TokenState::Invalid:
        return "Invalid";
    case http::TokenState::NotAvailable:
        return "NotAvailable";
    case http::TokenState::Valid:
        return "Valid";
    }
    // Reached only by a number cast to TokenState that matches no enumerator, such as 3.
    throwUnrecognisedConversion("TokenState", toUnderlying(value));
}

} // namespace zel::fundamentals
