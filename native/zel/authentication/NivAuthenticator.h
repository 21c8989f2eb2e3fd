#pragma once

#include "zel/authentication/Authenticator.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/ServiceEndpoint.h"

#include <QtCore/QSettings>

#include <cstdint>
#include <functional>
#include <string>

namespace zel::authentication::legacy {

// Where the group store's legacy account service is reached and with which client credentials,
// which the build supplies. The hosts are asked for every request, since the remote
// configuration may change them; each is a host name with an optional ":port".
struct NivAccountService {
    std::string clientId;
    std::string clientSecret;
    std::function<std::string()> authHost;
    std::function<std::string()> usersHost;
    std::function<std::string()> embedHost;
};

// The sign-in of the two Tallis games: the page's authorization code is exchanged for tokens,
// the profile comes from the users service, and the refresh token refreshes. Device login,
// external-browser sign-in and sign-out at the service do not exist for this account. A sign-out
// is recorded in the launcher settings, which must outlive the authenticator and are used on the
// main thread only.
class NivAuthenticator : public Authenticator {
    Q_OBJECT

public:
    NivAuthenticator(http::HttpClientManager& httpManager, const fundamentals::SteadyClock& clock,
        std::unique_ptr<RefreshToken> refreshToken, const connectivity::InternetConnectionInterface& onlineState,
        NivAccountService service, QSettings& launcherSettings);
    ~NivAuthenticator() override;

    void signOut() override;
    void signInWithAuthorizationCode(const QString& code, const QString& redirectUri) override;
    [[nodiscard]] std::string_view clientId() const override;
    void signInWithExternalBrowser() override;
    void requestQrCode() override;
    bool cancelDeviceLogin() override;
    [[nodiscard]] RequestState sendTokenRequest(const fundamentals::Optional<std::string>& refreshToken,
        const fundamentals::AbortSignal& abortSignal, http::HttpResponse& response, int retryCount) override;
    void parseAuthResponse(const Poco::JSON::Object& object, SignInResult& result) override;
    [[nodiscard]] bool fetchUserData(const fundamentals::AbortSignal& abortSignal, SignInResult& result) override;
    void signInWithPersistedTokenInternal() override;

private:
    [[nodiscard]] fundamentals::Optional<std::string> currentSessionId();

    NivAccountService m_service;
    QSettings& m_launcherSettings;
};

namespace internals {

[[nodiscard]] http::HttpRequest authorizationCodeRequest(
    const NivAccountService& service, const std::string& code, const fundamentals::Optional<std::string>& sessionId);
[[nodiscard]] http::HttpRequest refreshRequest(const NivAccountService& service, const std::string& refreshToken,
    const fundamentals::Optional<std::string>& sessionId);
[[nodiscard]] http::HttpRequest userInfoRequest(const NivAccountService& service, std::uint64_t userId);

} // namespace internals

} // namespace zel::authentication::legacy
