#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/AuthenticationTokens.h"

#include <QtCore/QMetaType>

#include <cstdint>
#include <string>

namespace zel::authentication {

// The outcome of one sign-in or refresh and what it brought; travels in the authenticator's signals.
struct SignInResult {
    enum class State : std::int32_t {
        Success = 0,
        Failed = 1,
        Denied = 2,
        TimedOut = 3,
        Cancelled = 4,
    };

    SignInResult() = default;
    SignInResult(const SignInResult&) = default;
    SignInResult& operator=(const SignInResult&) = default;
    // Leaves the source's texts empty and its session id absent.
    SignInResult(SignInResult&& other) noexcept;
    SignInResult& operator=(SignInResult&& other) noexcept;
    ~SignInResult() = default;

    State state = State::Failed;
    std::string accessToken;
    std::string refreshToken;
    // 0 when absent.
    std::uint64_t userId = 0;
    std::string userName;
    // Legacy account only.
    std::string avatarUrl;
    std::string avatar2xUrl;
    // Access-token lifetime in seconds.
    std::uint64_t expiresIn = 0;
    std::string email;
    // Legacy account only.
    fundamentals::Optional<std::string> sessionId;
};

// How a sign-in was started.
enum class AuthenticationMethod : std::int32_t {
    PersistedCredentials = 0,
    AuthorizationCode = 1,
    ExternalBrowser = 2,
    QrCode = 3,
};

// The tokens as the HTTP client manager takes them. Throws TracedError for a state that has no
// status of its own.
[[nodiscard]] http::AuthenticationTokens toAuthenticationTokens(const SignInResult& result);

// Registers the result, the method and the epoch time point as Qt meta types; idempotent.
void registerAuthenticationMetaTypes();

} // namespace zel::authentication

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<authentication::SignInResult::State> = true;
template <>
inline constexpr bool hasValueNames<authentication::AuthenticationMethod> = true;

template <>
[[nodiscard]] std::string toValueName<authentication::SignInResult::State>(authentication::SignInResult::State value);
template <>
[[nodiscard]] std::string toValueName<authentication::AuthenticationMethod>(authentication::AuthenticationMethod value);

} // namespace zel::fundamentals

Q_DECLARE_METATYPE(zel::authentication::SignInResult)
Q_DECLARE_METATYPE(zel::authentication::AuthenticationMethod)
