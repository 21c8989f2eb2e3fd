/*
 * Holds the sign-in state, access token and device-login address for the page, and turns the
 * page's sign-in calls into signals for the native side. Outcomes come back through the slots
 * beginning with "on", which translate them into a state text and, where it applies, a token. Page
 * writes and native changes end in the same members, and both notify only when the value differs.
 * Changes of state and token from the native side are logged as well.
 */
#include "zel/launcher_frontend/external/launcher_frontend/AuthenticationContext.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/frontend_contexts/ChannelConventions.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

#include <QtCore/QDebug>

namespace zel::launcher_frontend {
namespace {

using authentication::AuthenticationMethod;
using authentication::SignInResult;
using SignInState = AuthenticationContext::SignInState;

// The token as log lines may show it.
std::string tokenLogText(const QVariant& token)
{
    // A null token, as published after signing out, gets its own marker, so the log tells "no
    // token" apart from a short one.
    return token.isNull() ? std::string("<NULL>") : fundamentals::abbreviateMiddle(token.toString().toStdString());
}

} // namespace

// The state text starts as "notAttempted" and not as an empty string, so the page reads a known
// state before any sign-in has begun. Token and device-login address start out empty.
AuthenticationContext::AuthenticationContext(bool useZelAuth, QObject* parent)
    : FrontendContext(parent)
    , m_signInState(toString(SignInState::NotAttempted))
    , m_useZelAuth(useZelAuth)
{
}

frontend_contexts::ContextRegistration AuthenticationContext::registration()
{
    return {QStringLiteral("authentication"), this, {}};
}

void AuthenticationContext::setAccessToken(const QVariant& token)
{
    if (frontend_contexts::storeIfChanged(m_accessToken, token)) {
        emit accessTokenChanged(m_accessToken);
    }
}

void AuthenticationContext::setSignInStateText(const QString& state)
{
    if (frontend_contexts::storeIfChanged(m_signInState, state)) {
        emit signInStateChanged(m_signInState);
    }
}

void AuthenticationContext::setDeviceLoginUrl(const QString& url)
{
    if (frontend_contexts::storeIfChanged(m_deviceLoginUrl, url)) {
        emit deviceLoginUrlChanged(m_deviceLoginUrl);
    }
}

void AuthenticationContext::signInWithAuthorizationCode(const QString& code)
{
    emit signInWithAuthorizationCodeRequested(code, authorizationCodeRedirectUri());
}

void AuthenticationContext::signOut()
{
    emit signOutRequested();
}

void AuthenticationContext::requestQrCode()
{
    emit requestedToGetQrCode();
}

void AuthenticationContext::cancelDeviceLogin()
{
    logging::logDebug("Frontend->Native: cancelDeviceLogin.");
    // The address is cleared before the request leaves, so a directly connected receiver already
    // finds it empty. The request goes out even if there was no address to clear.
    setDeviceLoginUrl(QString());
    emit cancelDeviceLoginRequested();
}

void AuthenticationContext::signInWithExternalBrowser()
{
    logging::logDebug("Frontend->Native: signInWithExternalBrowser.");
    emit signInWithExternalBrowserRequested();
}

// Touches the token alone: a refresh, successful or not, leaves the sign-in state as it was, and
// after a failed one the page keeps the token it had.
void AuthenticationContext::onAccessTokenRefreshed(const http::AuthenticationTokens& result)
{
    if (result.status == http::AuthenticationTokens::Status::Success) {
        publishAccessToken(QString::fromStdString(result.accessToken));
    }
}

void AuthenticationContext::onSignInFinished(AuthenticationMethod method, const SignInResult& result)
{
    if (result.state == SignInResult::State::Success) {
        // The token goes first, so a page that reacts to "succeeded" by reading accessToken finds
        // the new one. Swapping the two calls would let it read the previous token.
        publishAccessToken(QString::fromStdString(result.accessToken));
        setSignInState(SignInState::Succeeded);
        return;
    }
    // Failures are told apart by the method that was tried, not by details in the result: a failed
    // QrCode attempt becomes "qrCodeLoginFailed". The token is left alone on these paths.
    switch (method) {
    case AuthenticationMethod::PersistedCredentials:
        setSignInState(SignInState::RefreshTokenFailed);
        return;
    case AuthenticationMethod::AuthorizationCode:
        setSignInState(SignInState::AuthorizationCodeFailed);
        return;
    case AuthenticationMethod::ExternalBrowser:
        setSignInState(SignInState::ExternalBrowserLoginFailed);
        return;
    case AuthenticationMethod::QrCode:
        setSignInState(SignInState::QrCodeLoginFailed);
        return;
    }
    // Each case above returns, so only a number outside the enumeration gets here. It is logged
    // and the state stays unchanged.
    qCritical() << "Unrecognized AuthenticationMethod value:" << fundamentals::toUnderlying(method);
}

void AuthenticationContext::onSignInStarted()
{
    setSignInState(SignInState::InProgress);
}

void AuthenticationContext::onSignInCancelled()
{
    // Cancelling leads back to the starting state instead of a failure state, and does not clear
    // the token.
    setSignInState(SignInState::NotAttempted);
}

void AuthenticationContext::onSignOutFinished()
{
    // The state changes before the token here, the reverse of a successful sign-in: when the page
    // hears that the token is null, signInState already reads "signedOut".
    setSignInState(SignInState::SignedOut);
    publishAccessToken(QVariant());
}

void AuthenticationContext::onQrCodeReceived(const QString& registrationUrl, const QString& qrCode,
    fundamentals::chrono_algorithms::EpochTimePoint expiresAt, int size)
{
    // The narrowing to 32 bits wraps around: a count of 4294967297, which is 2 to the power of 32
    // plus 1, would arrive as 1.
    emit qrCodeReceived(registrationUrl, qrCode,
        static_cast<uint>(static_cast<std::uint32_t>(expiresAt.time_since_epoch().count())), size);
}

void AuthenticationContext::setSignInState(SignInState state)
{
    // The text is made before anything is changed, so a state without a text throws and leaves
    // m_signInState as it was.
    const QString text = toString(state);
    // The comparison is with the stored text, which the page can write too. If the page has set
    // "succeeded" itself, a following native Succeeded is neither logged nor signalled.
    if (text == m_signInState) {
        return;
    }
    logging::logDebug("Native->Frontend: Changing SignInState '{}'->'{}'.", m_signInState, text);
    m_signInState = text;
    emit signInStateChanged(m_signInState);
}

void AuthenticationContext::publishAccessToken(const QVariant& token)
{
    if (frontend_contexts::storeIfChanged(m_accessToken, token)) {
        logging::logDebug("Native->Frontend: Changing the access token to '{}'.", tokenLogText(m_accessToken));
        emit accessTokenChanged(m_accessToken);
    }
}

QString toString(AuthenticationContext::SignInState state)
{
    return frontend_contexts::toPageText(state);
}

QString authorizationCodeRedirectUri()
{
    // The host is asked for without its prefix because the scheme stands in front already, in
    // encoded form; with the prefix there would be a second, unencoded one. The result is ready to
    // be placed in a query as a single value, so encoding it again would spoil it: "%3A" would
    // turn into "%253A".
    return QStringLiteral("https%3A%2F%2F")
        + QString::fromStdString(configuration::remoteConfiguration().embedHost(false))
        + QStringLiteral("%2Fon_login_success%3Forigin%3Dclient");
}

} // namespace zel::launcher_frontend

namespace zel::fundamentals {

template <>
std::string toValueName<launcher_frontend::AuthenticationContext::SignInState>(
    launcher_frontend::AuthenticationContext::SignInState value)
{
    using State = launcher_frontend::AuthenticationContext::SignInState;
    // These texts are what the page compares against, so changing one needs the same change in the
    // page. A new state needs a case here, or converting it ends in the throw below.
    switch (value) {
    case State::NotAttempted:
        return "notAttempted";
    case State::InProgress:
        return "inProgress";
    case State::RefreshTokenFailed:
        return "refreshTokenFailed";
    case State::AuthorizationCodeFailed:
        return "authorizationCodeFailed";
    case State::ExternalBrowserLoginFailed:
        return "externalBrowserLoginFailed";
    case State::QrCodeLoginFailed:
        return "qrCodeLoginFailed";
    case State::Succeeded:
        return "succeeded";
    case State::SignedOut:
        return "signedOut";
    }
    throwUnrecognisedConversion("AuthenticationContext::SignInState", toUnderlying(value));
}

} // namespace zel::fundamentals
