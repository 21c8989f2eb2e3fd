#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QMetaType>

#include <cstdint>
#include <string>

namespace zel::http {

// The outcome of a sign-in or a refresh; travels in queued signals.
struct AuthenticationTokens {
    enum class Status : std::int32_t {
        Success = 0,
        InvalidRequest = 1,
        Failed = 2,
        Denied = 3,
        TimedOut = 4,
        Cancelled = 5,
    };

    AuthenticationTokens() = default;
    AuthenticationTokens(std::string access, std::string refresh, std::uint64_t user, std::int64_t lifetime,
        fundamentals::Optional<std::string> session, Status outcome);

    Status status = Status::Failed;
    std::string accessToken;
    std::string refreshToken;
    std::uint64_t userId = 0;
    // Seconds, counted from the moment the tokens are applied.
    std::int64_t expiresIn = 0;
    fundamentals::Optional<std::string> sessionId;
};

enum class TokenState : std::uint32_t {
    Invalid = 0,
    NotAvailable = 1,
    Valid = 2,
};

// Registers the tokens under both of their meta-type names; idempotent.
void registerAuthenticationTokensMetaType();

namespace internals {

// A token as log lines may show it: a short prefix and its length, never enough to use it.
[[nodiscard]] std::string tokenLogText(const std::string& token);

} // namespace internals

} // namespace zel::http

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<http::TokenState> = true;

template <>
[[nodiscard]] std::string toValueName<http::TokenState>(http::TokenState value);

} // namespace zel::fundamentals

Q_DECLARE_METATYPE(zel::http::AuthenticationTokens)
