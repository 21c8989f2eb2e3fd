#pragma once

#include "zel/authentication/Authenticator.h"
#include "zel/authentication/DeviceLogin.h"
#include "zel/authentication/ZelAccountService.h"
#include "zel/environment/PlatformTokenExtractor.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <Poco/UUID.h>

#include <functional>
#include <memory>
#include <mutex>

namespace zel::authentication {

// The sign-in at the maker's account service: with the store's platform token, the persisted
// refresh token or both, by device login (browser or QR code), and the sign-out at the service.
// The user data comes from the id token of the token answer. A stored refresh token that is no
// JWT is exchanged at the legacy auth service.
class ZelAuthenticator : public Authenticator {
    Q_OBJECT

public:
    // Makes the store's token extractor on first use; may give none, and then no platform token
    // is ever sent.
    using ExtractorFactory = std::function<std::unique_ptr<environment::PlatformTokenExtractor>()>;

    // The manager, the clock and the online state are not owned and must outlive the
    // authenticator. The wait runs between device-login polls (a sleep that ends early on abort
    // when empty).
    ZelAuthenticator(http::HttpClientManager& httpManager, const fundamentals::SteadyClock& clock,
        std::unique_ptr<RefreshToken> refreshToken, bool onSteamDeck, fundamentals::SupportedPlatform platform,
        environment::ZelGameId gameId, ExtractorFactory extractorFactory,
        const connectivity::InternetConnectionInterface& onlineState, ZelAccountService service,
        DeviceLogin::Wait deviceLoginWait = {});
    ~ZelAuthenticator() override;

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
    [[nodiscard]] http::HttpRequest buildTokenRequest(const fundamentals::Optional<std::string>& refreshToken,
        const fundamentals::AbortSignal& abortSignal, int retryCount);
    void signInInternal(AuthenticationMethod method);
    void logout(const std::string& refreshToken, const fundamentals::AbortSignal& abortSignal);
    [[nodiscard]] bool isOnline() const;
    // Null when the factory gave none; any thread.
    [[nodiscard]] environment::PlatformTokenExtractor* extractor();
    // The extractor's token under its lock; nothing without an extractor.
    [[nodiscard]] fundamentals::Optional<internals::PlatformToken> platformToken(
        const fundamentals::AbortSignal& abortSignal, bool forceRefresh);

    ZelAccountService m_service;
    bool m_onSteamDeck;
    fundamentals::SupportedPlatform m_platform;
    environment::ZelGameId m_gameId;
    DeviceLogin* m_deviceLogin;
    // The running device-login sign-in; main thread only.
    fundamentals::Optional<Poco::UUID> m_deviceLoginOperation;

    ExtractorFactory m_extractorFactory;
    std::once_flag m_extractorCreated;
    std::unique_ptr<environment::PlatformTokenExtractor> m_extractor;
    // The extractor serves one caller at a time; the refresh of the HTTP thread and the
    // executor's task may ask at once.
    std::mutex m_extractorMutex;
};

} // namespace zel::authentication
