#pragma once

#include "zel/authentication/RefreshToken.h"
#include "zel/authentication/SignInResult.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/fundamentals/clocks/ExpirationTimer.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/http/SynchronousRequest.h"
#include "zel/scheduling/OperationExecutor.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <Poco/JSON/Object.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zel::connectivity {
class InternetConnectionInterface;
}

namespace zel::http {
class HttpClientManager;
class HttpResponse;
class RequestSender;
} // namespace zel::http

namespace zel::authentication {

// The launcher's sign-in: owns the persisted refresh token, runs every token exchange on its own
// one-slot executor, hands the tokens to the HTTP client manager, keeps the access token fresh
// and reports every outcome as a signal. The account-specific requests are the subclasses'.
// Built and destroyed on the main thread, which pumps executor(); the callbacks, signals of a
// sign-in, the timer restarts and the store writes happen there.
class Authenticator : public QObject {
    Q_OBJECT

public:
    using RequestState = http::synchronous_request::RequestState;
    using AccessTokenTimer = fundamentals::ExpirationTimer<std::chrono::seconds>;
    // Performs one token request: the abort signal, the response to fill and the retry count.
    using RequestFunction = std::function<RequestState(const fundamentals::AbortSignal&, http::HttpResponse&, int)>;

    // The requests that an expired platform token may cost before the sign-in gives up.
    static constexpr int maximumPlatformTokenAttempts = 3;

    // Not owned, and must outlive the authenticator: the manager, the clock and the online state.
    Authenticator(http::HttpClientManager& httpManager, const fundamentals::SteadyClock& clock,
        std::unique_ptr<RefreshToken> refreshToken, const connectivity::InternetConnectionInterface& onlineState);
    ~Authenticator() override;
    Authenticator(const Authenticator&) = delete;
    Authenticator& operator=(const Authenticator&) = delete;

    // The local sign-out: timer emptied, the manager's authentication cleared, signOutFinished.
    // The stored refresh token stays.
    virtual void signOut();
    virtual void signInWithAuthorizationCode(const QString& code, const QString& redirectUri) = 0;
    [[nodiscard]] virtual std::string_view clientId() const = 0;
    virtual void signInWithExternalBrowser() = 0;
    virtual void requestQrCode() = 0;
    virtual bool cancelDeviceLogin() = 0;
    // Builds one token request and performs it, blocking; on a pool or HTTP thread.
    [[nodiscard]] virtual RequestState sendTokenRequest(const fundamentals::Optional<std::string>& refreshToken,
        const fundamentals::AbortSignal& abortSignal, http::HttpResponse& response, int retryCount)
        = 0;
    // Fills the result from a successful token response.
    virtual void parseAuthResponse(const Poco::JSON::Object& object, SignInResult& result) = 0;
    // Completes the user data; false when it cannot.
    [[nodiscard]] virtual bool fetchUserData(const fundamentals::AbortSignal& abortSignal, SignInResult& result) = 0;
    // Starts the auto sign-in when a token is stored.
    virtual void signInWithPersistedTokenInternal() = 0;

    // Refreshes the access token with the stored refresh token unless an operation runs or none is
    // stored. Any thread.
    void refreshAccessToken();
    // The HTTP client manager's token refresher, run on its thread; only the refresh token is used
    // and only when none is stored. Saves nothing; never throws.
    [[nodiscard]] http::AuthenticationTokens legacyRefreshAccessToken(http::RequestSender& sender,
        const std::string& refreshToken, std::string_view clientId, std::string_view clientSecret,
        const fundamentals::Optional<std::string>& sessionId);

    // Engaged while a signed-in user has tokens; a copy, any thread.
    [[nodiscard]] fundamentals::Optional<AccessTokenTimer> accessTokenTimer() const;
    // Pumped by the main thread.
    [[nodiscard]] scheduling::OperationExecutor& executor() noexcept { return m_executor; }

signals:
    void accessTokenRefreshed(zel::http::AuthenticationTokens result);
    void tokensAvailableForSignIn();
    void signInStarted();
    void signInFinished(zel::authentication::AuthenticationMethod method, zel::authentication::SignInResult result);
    void signInCancelled();
    void signOutFinished();
    void signOutFailed();
    void qrCodeReceived(QString registrationUrl, QString qrCode,
        zel::fundamentals::chrono_algorithms::EpochTimePoint expiresAt, int size);
    void qrCodeRequestFailed();
    void openInExternalBrowser(QString url);
    void bringToFront();

protected:
    // The token exchange with its answers handled; on the calling thread. The parser's exceptions
    // pass through.
    [[nodiscard]] SignInResult requestTokens(
        const fundamentals::AbortSignal& abortSignal, const RequestFunction& requestFunction);
    // The exchange, the hand-over to the manager and the user data; never throws. A sign-in that
    // ends other than Success after the manager got the tokens takes them back.
    [[nodiscard]] fundamentals::Optional<SignInResult> signInWithTokenRequest(
        const fundamentals::AbortSignal& abortSignal, const RequestFunction& requestFunction);
    // On the main thread: arms the timer and saves the token on Success, then the signal.
    void finishSignIn(AuthenticationMethod method, const SignInResult& result);
    // Clears the manager's authentication without taking its echo for a lost authentication.
    void clearAuthentication();
    void clearAccessTokenTimer();

    [[nodiscard]] http::HttpClientManager& httpManager() noexcept { return m_httpManager; }
    [[nodiscard]] RefreshToken& refreshTokenStore() noexcept { return *m_refreshToken; }
    [[nodiscard]] const fundamentals::SteadyClock& clock() const noexcept { return m_clock; }
    [[nodiscard]] const connectivity::InternetConnectionInterface& onlineState() const noexcept
    {
        return m_onlineState;
    }

private slots:
    void handleTokensAvailableForSignIn();

private:
    void handleAccessTokenRefreshedExternally(const http::AuthenticationTokens& tokens);
    void finishAccessTokenRefresh(const SignInResult& result);
    void handleAuthenticationLost();
    void restartAccessTokenTimer(std::chrono::seconds interval);

    http::HttpClientManager& m_httpManager;
    const fundamentals::SteadyClock& m_clock;
    std::unique_ptr<RefreshToken> m_refreshToken;
    const connectivity::InternetConnectionInterface& m_onlineState;
    scheduling::OperationExecutor m_executor;

    mutable std::mutex m_timerMutex; // guards m_accessTokenTimer
    fundamentals::Optional<AccessTokenTimer> m_accessTokenTimer;

    // Serialises the refresh paths' reading of the stored token with each other; taken before the
    // executor's lock.
    std::mutex m_tokenMutex;
};

} // namespace zel::authentication
