/*
 * Moves a sign-in outcome between its users and translates it for the HTTP layer, Qt's meta-type
 * system and text. A move hands over the texts and leaves the source without tokens, and move
 * assignment relies on move construction for this. For the HTTP client the state is mapped first
 * and then joined with the tokens. The switches over enumerators have no default branch, and a
 * value outside the enumeration ends in an error instead of a made-up result.
 */
#include "zel/authentication/SignInResult.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/MetaTypes.h"

#include <utility>

namespace zel::authentication {

SignInResult::SignInResult(SignInResult&& other) noexcept
    : state(other.state)
    , accessToken(std::move(other.accessToken))
    , refreshToken(std::move(other.refreshToken))
    , userId(other.userId)
    , userName(std::move(other.userName))
    , avatarUrl(std::move(other.avatarUrl))
    , avatar2xUrl(std::move(other.avatar2xUrl))
    , expiresIn(other.expiresIn)
    , email(std::move(other.email))
    , sessionId(std::move(other.sessionId))
{
    // A moved-from std::string has unspecified content, so the explicit clearing is what keeps the
    // promise that no token text stays behind. The state, user id and lifetime are plain values
    // and remain unchanged in the source.
    other.accessToken.clear();
    other.refreshToken.clear();
    other.userName.clear();
    other.avatarUrl.clear();
    other.avatar2xUrl.clear();
    other.email.clear();
    other.sessionId.reset();
}

SignInResult& SignInResult::operator=(SignInResult&& other) noexcept
{
    if (this != &other) {
        // Going through a temporary lets the move constructor empty the source, so the clearing is
        // written once. A member added to the struct must be added both there and in the list
        // below.
        SignInResult moved(std::move(other));
        state = moved.state;
        accessToken = std::move(moved.accessToken);
        refreshToken = std::move(moved.refreshToken);
        userId = moved.userId;
        userName = std::move(moved.userName);
        avatarUrl = std::move(moved.avatarUrl);
        avatar2xUrl = std::move(moved.avatar2xUrl);
        expiresIn = moved.expiresIn;
        email = std::move(moved.email);
        sessionId = std::move(moved.sessionId);
    }
    return *this;
}

namespace {

http::AuthenticationTokens::Status statusOf(SignInResult::State state)
{
    using Status = http::AuthenticationTokens::Status;
    // A new enumerator needs its own case here, or converting it throws at run time.
    switch (state) {
    case SignInResult::State::Success:
        return Status::Success;
    case SignInResult::State::Failed:
        return Status::Failed;
    case SignInResult::State::Denied:
        return Status::Denied;
    case SignInResult::State::TimedOut:
        return Status::TimedOut;
    case SignInResult::State::Cancelled:
        return Status::Cancelled;
    }
    // Reached only by a value outside the cases, for example 7 cast to the enumeration.
    throw error_handling::TracedError(
        "Missing translation between SignInResult::State and AuthenticationTokens::Status.");
}

} // namespace

http::AuthenticationTokens toAuthenticationTokens(const SignInResult& result)
{
    // Translated before the tokens object is built, so an unmapped state throws and no tokens
    // object is made.
    const http::AuthenticationTokens::Status status = statusOf(result.state);
    return http::AuthenticationTokens(result.accessToken, result.refreshToken, result.userId,
        static_cast<std::int64_t>(result.expiresIn), result.sessionId, status);
}

void registerAuthenticationMetaTypes()
{
    // A function-local static is initialised once, even with concurrent first calls, so later
    // calls skip the registrations. The returned true only gives the static something to hold.
    static const bool registered = [] {
        // Qt looks a type up by the name as spelled, for instance in a signal's signature, so the
        // full and the shortened spelling are both tied to the same type.
        qRegisterMetaType<SignInResult>("zel::authentication::SignInResult");
        qRegisterMetaType<SignInResult>("authentication::SignInResult");
        qRegisterMetaType<AuthenticationMethod>("zel::authentication::AuthenticationMethod");
        qRegisterMetaType<AuthenticationMethod>("authentication::AuthenticationMethod");
        qRegisterMetaType<fundamentals::chrono_algorithms::EpochTimePoint>(
            "zel::fundamentals::chrono_algorithms::EpochTimePoint");
        http::registerAuthenticationTokensMetaType();
        return true;
    }();
    (void)registered;
}

} // namespace zel::authentication

namespace zel::fundamentals {

template <>
std::string toValueName<authentication::SignInResult::State>(authentication::SignInResult::State value)
{
    using State = authentication::SignInResult::State;
    switch (value) {
    case State::Success:
        return "Success";
    case State::Failed:
        return "Failed";
    case State::Denied:
        return "Denied";
    case State::TimedOut:
        return "TimedOut";
    case State::Cancelled:
        return "Cancelled";
    }
    // No return follows, so this call must not come back; it receives the raw number, for example
    // 5, for its error.
    throwUnrecognisedConversion("SignInResult::State", toUnderlying(value));
}

template <>
std::string toValueName<authentication::AuthenticationMethod>(authentication::AuthenticationMethod value)
{
    using Method = authentication::AuthenticationMethod;
    switch (value) {
    case Method::PersistedCredentials:
        return "PersistedCredentials";
    case Method::AuthorizationCode:
        return "AuthorizationCode";
    case Method::ExternalBrowser:
        return "ExternalBrowser";
    case Method::QrCode:
        return "QrCode";
    }
    throwUnrecognisedConversion("AuthenticationMethod", toUnderlying(value));
}

} // namespace zel::fundamentals
