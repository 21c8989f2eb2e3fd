/*
 * Signs the player in at a token endpoint that takes its parameters in the query of a GET request.
 * A log-in code or a stored refresh token is exchanged there, parseAuthResponse copies the answer
 * into a SignInResult, and fetchUserData then uses its user ID to complete the profile. The base
 * class runs these steps and reports the outcome; this class supplies the requests and the reading
 * of replies. A signed-out flag in the launcher settings links three methods: signOut sets it, a
 * successful log-in by code removes it, and signInWithPersistedTokenInternal obeys it. Browser and
 * QR sign-in are answered with failure signals.
 */
#include "zel/authentication/NivAuthenticator.h"

#include "zel/error_handling/TracedError.h"
#include "zel/http/HeaderPair.h"
#include "zel/http/HttpClientManager.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/logging/Logging.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFileSaving.h"

#include <QtCore/QByteArray>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include <charconv>
#include <exception>
#include <utility>

namespace zel::authentication::legacy {
namespace {

using fundamentals::AbortSignal;
using fundamentals::Optional;
using http::synchronous_request::RetryMode;

// Applied to the exchange of a log-in code alone; a refresh keeps the request's own default.
constexpr std::chrono::seconds authorizationCodeTimeout{20};

// Without a session the parameter is left out altogether instead of being sent empty.
void addSessionId(http::HttpRequest& request, const Optional<std::string>& sessionId)
{
    if (sessionId.hasValue()) {
        request.query.add("session_id", sessionId.value());
    }
}

// The part that both grants share; the caller adds grant_type and its fields. It goes without
// authorization because its purpose is to obtain the access token, and the client identifies
// itself in the query.
http::HttpRequest tokenRequest(const NivAccountService& service)
{
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.endpoint = http::httpsEndpointOfHost(service.authHost());
    request.path = QStringLiteral("token");
    request.query.add("client_id", service.clientId);
    request.query.add("client_secret", service.clientSecret);
    return request;
}

// The service's address after a log-in, as the service expects it. Written percent-encoded, and
// decoded here because the request layer encodes every query value once.
std::string redirectAddress(const std::string& embedHost)
{
    const std::string encoded = "https%3A%2F%2F" + embedHost + "%2Fon_login_success%3Forigin%3Dclient";
    // Left encoded, the "%3A" after the scheme would be encoded again and go out as "%253A".
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString();
}

// A number may come as JSON number or as text.
Optional<std::uint64_t> unsignedField(const Poco::JSON::Object& object, const std::string& name)
{
    // A missing member and a JSON null both arrive as an empty value and are treated alike.
    const Poco::Dynamic::Var value = object.get(name);
    if (value.isEmpty()) {
        return {};
    }
    try {
        if (value.isString()) {
            const std::string text = value.extract<std::string>();
            std::uint64_t number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            // The whole text has to be digits: "3600" is accepted, while "3600s", "-1", an empty
            // text and a number beyond 64 bits yield no value.
            if (error != std::errc() || end != text.data() + text.size()) {
                return {};
            }
            return Optional<std::uint64_t>(number);
        }
        // The conversion throws for a negative number, which the handler below turns into no value
        // instead of a huge unsigned one.
        return Optional<std::uint64_t>(value.convert<std::uint64_t>());
    } catch (const std::exception&) {
        return {};
    }
}

// Converts rather than extracts, so a member sent as the number 42 is read as "42". An absent or
// null member gives no value, whereas an empty text counts as present.
Optional<std::string> textField(const Poco::JSON::Object& object, const std::string& name)
{
    const Poco::Dynamic::Var value = object.get(name);
    if (value.isEmpty()) {
        return {};
    }
    try {
        return Optional<std::string>(value.convert<std::string>());
    } catch (const std::exception&) {
        return {};
    }
}

bool hasHiddenEmailTag(const Poco::JSON::Object& object)
{
    // The pointer is null when the member is missing or is no array; either way the account counts
    // as untagged.
    const Poco::JSON::Array::Ptr tags = object.getArray("tags");
    if (tags.isNull()) {
        return false;
    }
    for (std::size_t index = 0; index < tags->size(); ++index) {
        try {
            if (tags->get(static_cast<unsigned int>(index)).convert<std::string>() == "hidden_email") {
                return true;
            }
        } catch (const std::exception&) {
            // A tag that is no text cannot be the one looked for; the others still count.
        }
    }
    return false;
}

} // namespace

namespace internals {

// Trades the code from the log-in page for tokens. OAuth expects the redirect address to equal the
// one used when the code was issued, which is why it is derived from the service settings.
http::HttpRequest authorizationCodeRequest(
    const NivAccountService& service, const std::string& code, const Optional<std::string>& sessionId)
{
    http::HttpRequest request = tokenRequest(service);
    request.query.add("grant_type", "authorization_code");
    request.query.add("code", code);
    request.query.add("redirect_uri", redirectAddress(service.embedHost()));
    request.query.add("scope", "openid");
    addSessionId(request, sessionId);
    request.timeout = authorizationCodeTimeout;
    return request;
}

http::HttpRequest refreshRequest(
    const NivAccountService& service, const std::string& refreshToken, const Optional<std::string>& sessionId)
{
    http::HttpRequest request = tokenRequest(service);
    request.query.add("grant_type", "refresh_token");
    request.query.add("refresh_token", refreshToken);
    addSessionId(request, sessionId);
    for (const auto& [name, value] : {http::acceptJsonHeader(), http::contentTypeJsonHeader()}) {
        request.headers.replace(name, value);
    }
    return request;
}

// Unlike the token requests this one asks for an authorization header, so the manager must already
// hold the new access token when it is sent. User 42 is read from "users/42".
http::HttpRequest userInfoRequest(const NivAccountService& service, std::uint64_t userId)
{
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::Header, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.endpoint = http::httpsEndpointOfHost(service.usersHost());
    request.path = QStringLiteral("users/") + QString::number(userId);
    return request;
}

} // namespace internals

// The service settings are moved in and owned, but the launcher settings are kept by reference and
// must outlive this object.
NivAuthenticator::NivAuthenticator(http::HttpClientManager& httpManager, const fundamentals::SteadyClock& clock,
    std::unique_ptr<RefreshToken> refreshToken, const connectivity::InternetConnectionInterface& onlineState,
    NivAccountService service, QSettings& launcherSettings)
    : Authenticator(httpManager, clock, std::move(refreshToken), onlineState)
    , m_service(std::move(service))
    , m_launcherSettings(launcherSettings)
{
}

// The shutdown cannot be left to the base destructor: by then m_service is gone, and virtual calls
// from a running task would no longer reach this class.
NivAuthenticator::~NivAuthenticator()
{
    // The tasks read this object's service settings: they end before its members go.
    executor().shutdown();
}

void NivAuthenticator::signOut()
{
    // The token stays for the group store client, which shares it; the setting keeps this
    // launcher from signing the player in again with it.
    m_launcherSettings.setValue(settings::legacySignedOutKey, true);
    // Written out before the base class announces the sign-out, so a launcher closed right
    // afterwards still finds the flag at its next start.
    settings::saveSettingsFile(m_launcherSettings);
    Authenticator::signOut();
}

// Returns at once; the exchange runs on the executor's thread and its callbacks on the main
// thread. The redirect address passed in is ignored, because the request builds its own.
void NivAuthenticator::signInWithAuthorizationCode(const QString& code, const QString& /*redirectUri*/)
{
    const std::string codeText = code.toStdString();
    // The code text is captured by value since this call has returned before the task needs it.
    // The inner function may refer to it, as signInWithTokenRequest blocks and the task's copy
    // lives that long.
    executor().schedule<Optional<SignInResult>>(
        "Sign in with authorization code",
        [this, codeText](const AbortSignal& abortSignal) {
            return signInWithTokenRequest(abortSignal,
                [this, &codeText](const AbortSignal& signal, http::HttpResponse& response, int /*retryCount*/) {
                    // The session is read when the request is built, not when the task was queued,
                    // so a change in between is picked up.
                    http::HttpRequest request
                        = internals::authorizationCodeRequest(m_service, codeText, currentSessionId());
                    return http::synchronous_request::perform(
                        httpManager(), request, response, static_cast<int>(RetryMode::Single), signal);
                });
        },
        [this](Optional<SignInResult>&& result) {
            // An absent result is replaced by a default one, so finishSignIn has an outcome to
            // report either way.
            const SignInResult outcome = result.hasValue() ? result.value() : SignInResult();
            // A failed log-in leaves the flag alone, so a signed-out player stays signed out. On
            // success it goes before finishSignIn announces the result, and listeners find the
            // settings up to date.
            if (outcome.state == SignInResult::State::Success) {
                m_launcherSettings.remove(settings::legacySignedOutKey);
                settings::saveSettingsFile(m_launcherSettings);
            }
            finishSignIn(AuthenticationMethod::AuthorizationCode, outcome);
        },
        [this](const std::exception& error) {
            logging::logError(
                "An unexpected error occurred during sign-in with the authorization code. {}", error.what());
            // Bypasses finishSignIn, so no timer is armed and no token saved, yet listeners still
            // get an end for the start they were told of.
            emit signInFinished(AuthenticationMethod::AuthorizationCode, SignInResult());
        });
    // Completion waits for the main thread to pump the executor, so a call from that thread emits
    // this before the matching signInFinished.
    emit signInStarted();
}

// Callers should not keep the view longer than this object, whose settings it is taken from.
std::string_view NivAuthenticator::clientId() const
{
    return m_service.clientId;
}

// Finishes within the call and without signInStarted, so a listener must cope with an end that had
// no start.
void NivAuthenticator::signInWithExternalBrowser()
{
    logging::logError("Sign-in with external browser is not supported in NIV authenticator.");
    emit signInFinished(AuthenticationMethod::ExternalBrowser, SignInResult());
}

// Both signals are needed: one ends the wait for a code, the other the sign-in itself.
void NivAuthenticator::requestQrCode()
{
    logging::logError("Sign-in with QR code is not supported in NIV authenticator.");
    emit qrCodeRequestFailed();
    emit signInFinished(AuthenticationMethod::QrCode, SignInResult());
}

// Returns false because there is nothing to cancel, but still emits the signal so that a page
// waiting for it can move on.
bool NivAuthenticator::cancelDeviceLogin()
{
    logging::logError("Canceling Device Login is not supported in NIV authenticator.");
    emit signInCancelled();
    return false;
}

// Serves the refresh grant alone; a log-in code takes its own path in signInWithAuthorizationCode.
// The retry count is ignored because this request looks the same on every attempt.
Authenticator::RequestState NivAuthenticator::sendTokenRequest(const Optional<std::string>& refreshToken,
    const AbortSignal& abortSignal, http::HttpResponse& response, int /*retryCount*/)
{
    if (!refreshToken.hasValue()) {
        throw error_handling::TracedError("The refresh token is required for NIV Authentication.");
    }
    http::HttpRequest request = internals::refreshRequest(m_service, refreshToken.value(), currentSessionId());
    return http::synchronous_request::perform(
        httpManager(), request, response, static_cast<int>(RetryMode::Standard), abortSignal);
}

// A missing or unreadable field is logged by name and left as it was in the result, without an
// exception, so returning normally does not prove the answer complete. Numbers sent as text are
// accepted: an "expires_in" of "3600" gives 3600.
void NivAuthenticator::parseAuthResponse(const Poco::JSON::Object& object, SignInResult& result)
{
    if (const auto accessToken = textField(object, "access_token"); accessToken.hasValue()) {
        result.accessToken = accessToken.value();
    } else {
        logging::logError("The authentication response did not contain the access token.");
    }
    if (const auto refreshToken = textField(object, "refresh_token"); refreshToken.hasValue()) {
        result.refreshToken = refreshToken.value();
    } else {
        logging::logError("The authentication response did not contain the refresh token.");
    }
    if (const auto userId = unsignedField(object, "user_id"); userId.hasValue()) {
        result.userId = userId.value();
    } else {
        logging::logError("The authentication response did not contain the user ID.");
    }
    if (const auto expiresIn = unsignedField(object, "expires_in"); expiresIn.hasValue()) {
        result.expiresIn = expiresIn.value();
    } else {
        logging::logError("The authentication response did not contain the time to expire.");
    }
    if (const auto sessionId = textField(object, "session_id"); sessionId.hasValue()) {
        // Assigned as an optional, so a result without a session stays distinguishable from one
        // with an empty session ID.
        result.sessionId = sessionId;
    } else {
        logging::logError("The authentication response did not contain the session ID.");
    }
}

// Needs the user ID that parseAuthResponse stored. The result is written to after the last check
// that can fail, so a return of false leaves it unchanged.
bool NivAuthenticator::fetchUserData(const AbortSignal& abortSignal, SignInResult& result)
{
    http::HttpRequest request = internals::userInfoRequest(m_service, result.userId);
    http::HttpResponse response;
    // The order of the conditions matters: the status is looked at after the transfer succeeded,
    // and its value after it is known to exist.
    if (http::synchronous_request::perform(
            httpManager(), request, response, static_cast<int>(RetryMode::Standard), abortSignal)
            != RequestState::Succeeded
        || !response.status.hasValue() || static_cast<int>(response.status.value()) < 200
        || static_cast<int>(response.status.value()) > 299) {
        logging::logError("There was an error while getting user info data.");
        return false;
    }

    Poco::JSON::Object::Ptr object;
    try {
        Poco::JSON::Parser parser;
        // Valid JSON that is no object, such as an array, makes extract throw and so ends like a
        // syntax error.
        object = parser.parse(response.body.toStdString()).extract<Poco::JSON::Object::Ptr>();
    } catch (const std::exception&) {
        // Left null: the check below logs the failure for every way the body can be unusable.
    }
    if (object.isNull()) {
        logging::logError("Error while de-serializing user info.");
        return false;
    }
    // Refuses the sign-in although the tokens were granted; the false makes the base class take
    // them back from the manager.
    if (hasHiddenEmailTag(*object)) {
        logging::logError("The NIV log-in flow was not completed and so the account is not enabled.");
        return false;
    }
    // The name is the one required field of the profile. Avatar and email below are optional, and
    // their absence leaves the result's values as they were.
    const auto userName = textField(*object, "username");
    if (!userName.hasValue()) {
        logging::logError("The user info response did not contain the user-name.");
        return false;
    }
    result.userName = userName.value();
    if (const Poco::JSON::Object::Ptr avatar = object->getObject("avatar"); !avatar.isNull()) {
        if (const auto medium = textField(*avatar, "medium"); medium.hasValue()) {
            result.avatarUrl = medium.value();
        }
        if (const auto medium2x = textField(*avatar, "medium_2x"); medium2x.hasValue()) {
            result.avatar2xUrl = medium2x.value();
        }
    }
    if (const auto email = textField(*object, "email"); email.hasValue()) {
        result.email = email.value();
    }
    return true;
}

// The flag is asked first because signOut keeps the token: going by the token alone would sign the
// player straight back in. Without the key, as before any sign-out, the default of false lets the
// sign-in proceed.
void NivAuthenticator::signInWithPersistedTokenInternal()
{
    if (m_launcherSettings.value(settings::legacySignedOutKey, false).toBool()) {
        logging::logInformation("The player signed out of the legacy account. Will not sign in with the persisted "
                                "token until the next interactive sign-in.");
        return;
    }
    if (refreshTokenStore().hasValue()) {
        emit tokensAvailableForSignIn();
        return;
    }
    logging::logWarning("No token available. Will not SignIn with Persisted Token.");
}

Optional<std::string> NivAuthenticator::currentSessionId()
{
    // A copy of this thread's own copy: the manager's getters serve any thread.
    return httpManager().sessionId();
}

} // namespace zel::authentication::legacy
