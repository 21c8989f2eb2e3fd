#pragma once

#include "zel/authentication/SignInResult.h"
#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/http/AuthenticationTokens.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>
#include <string>

namespace zel::launcher_frontend {

// The "authentication" context: the page's view of signing in (state text, access token,
// device-login address, QR code) and its sign-in buttons as requests. The page needs the access
// token for its own service calls, so it is published here; log lines show it only shortened.
// Main thread.
class AuthenticationContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QVariant accessToken READ accessToken WRITE setAccessToken NOTIFY accessTokenChanged)
    Q_PROPERTY(QString signInState READ signInState WRITE setSignInStateText NOTIFY signInStateChanged)
    Q_PROPERTY(QVariant useZelAuth READ useZelAuth CONSTANT)
    Q_PROPERTY(QString deviceLoginUrl READ deviceLoginUrl WRITE setDeviceLoginUrl NOTIFY deviceLoginUrlChanged)

public:
    enum class SignInState : std::int32_t {
        NotAttempted = 0,
        InProgress = 1,
        RefreshTokenFailed = 2,
        AuthorizationCodeFailed = 3,
        ExternalBrowserLoginFailed = 4,
        QrCodeLoginFailed = 5,
        Succeeded = 6,
        SignedOut = 7,
    };

    // useZelAuth: whether the launcher signs in with the maker's account service rather than the
    // group store's legacy account.
    AuthenticationContext(bool useZelAuth, QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] QVariant accessToken() const { return m_accessToken; }
    [[nodiscard]] QString signInState() const { return m_signInState; }
    [[nodiscard]] QVariant useZelAuth() const { return m_useZelAuth; }
    [[nodiscard]] QString deviceLoginUrl() const { return m_deviceLoginUrl; }

    // Page writes: compare, store, notify.
    void setAccessToken(const QVariant& token);
    void setSignInStateText(const QString& state);

signals:
    void accessTokenChanged(const QVariant& newValue);
    void signInStateChanged(const QString& newState);
    // uint: the meta-type name the channel knows for a 32-bit unsigned number.
    void qrCodeReceived(const QString& registrationUrl, const QString& qrCode, uint expiresAt, int size);
    void qrCodeRequestFailed();
    void deviceLoginUrlChanged(const QString& newUrl);
    void signOutFailed();
    void signInWithAuthorizationCodeRequested(const QString& code, const QString& redirectUri);
    void signOutRequested();
    void requestedToGetQrCode();
    void cancelDeviceLoginRequested();
    void signInWithExternalBrowserRequested();

public slots:
    // Any code, the empty one too, is passed on with the redirect address of the current
    // environment's embed host.
    void signInWithAuthorizationCode(const QString& code);
    void signOut();
    void requestQrCode();
    void cancelDeviceLogin();
    void signInWithExternalBrowser();

    // Only tokens of a successful refresh (status 0) change the access token.
    void onAccessTokenRefreshed(const zel::http::AuthenticationTokens& result);
    void onSignInFinished(
        zel::authentication::AuthenticationMethod method, const zel::authentication::SignInResult& result);
    void onSignInStarted();
    void onSignInCancelled();
    void onSignOutFinished();
    // expiresAt reaches the page as its seconds since the Unix epoch, cut to 32 bits.
    void onQrCodeReceived(const QString& registrationUrl, const QString& qrCode,
        zel::fundamentals::chrono_algorithms::EpochTimePoint expiresAt, int size);
    void setDeviceLoginUrl(const QString& url);

private:
    void setSignInState(SignInState state);
    // The native side's token changes, with their shortened log line.
    void publishAccessToken(const QVariant& token);

    QVariant m_accessToken;
    QString m_signInState;
    QVariant m_useZelAuth;
    QString m_deviceLoginUrl;
};

// The state's text as the page knows it ("notAttempted", "inProgress", ...). Throws
// std::logic_error for a number outside the enumeration.
[[nodiscard]] QString toString(AuthenticationContext::SignInState state);

// The percent-encoded https address of the embed host's login-success page, for an
// authorization-code sign-in. Reads the process-wide remote configuration.
[[nodiscard]] QString authorizationCodeRedirectUri();

} // namespace zel::launcher_frontend

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<launcher_frontend::AuthenticationContext::SignInState> = true;

template <>
[[nodiscard]] std::string toValueName<launcher_frontend::AuthenticationContext::SignInState>(
    launcher_frontend::AuthenticationContext::SignInState value);

} // namespace zel::fundamentals
