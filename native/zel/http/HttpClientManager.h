#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/fundamentals/signals/StopFlag.h"
#include "zel/http/AuthenticatedRequestSender.h"
#include "zel/http/AuthenticatedToken.h"
#include "zel/http/AuthenticationListener.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/http/BytesPerSecond.h"
#include "zel/http/HttpManager.h"
#include "zel/http/RequestSender.h"

#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace zel::scheduling {
class SleepController;
}
namespace zel::http::internals {
class AuthenticatedHttpClient;
class RequestQueueProcessor;
struct ManagerAccess;
} // namespace zel::http::internals

namespace zel::http {

// What a manager is built from. The pause signal and the sleep controller must outlive it.
struct HttpClientManagerSettings {
    // The program's client credentials at the account service, passed on to the client.
    std::string_view clientId{};
    std::string_view clientSecret{};
    // Workers of the Game Download queue; none builds no such queue.
    std::uint64_t downloadWorkerCount = 0;
    fundamentals::Optional<BytesPerSecond> bandwidthLimit{};
    const fundamentals::PauseSignal& pauseSignal;
    scheduling::SleepController& sleepController;
    std::uint64_t normalWorkerCount = 1;
    // Names the response cache's database; none caches nothing.
    fundamentals::Optional<std::string> eTagDbSuffix{};
    fundamentals::Optional<std::string> userAgent{};
    TokenRefresher refresher{};
};

// The one HTTP client of a program. Built, controlled and destroyed on the owner's thread; sends
// from any thread. Two threads of its own notice the expiry of the access token and release the
// requests that waited for one.
class HttpClientManager : public HttpManager,
                          public AuthenticatedRequestSender,
                          public AuthenticatedToken,
                          public internals::AuthenticationListener {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds period{50};

    // The clock, when given, must outlive the manager (tests move it by hand).
    explicit HttpClientManager(HttpClientManagerSettings settings, QObject* parent = nullptr,
        const fundamentals::SteadyClock* clock = nullptr);
    ~HttpClientManager() override;
    HttpClientManager(const HttpClientManager&) = delete;
    HttpClientManager& operator=(const HttpClientManager&) = delete;

    void send(HttpRequest& request, std::shared_ptr<ResponseListener> listener) override;
    void sendAfter(
        std::chrono::milliseconds delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener) override;
    void sendAt(std::chrono::steady_clock::time_point time, HttpRequest& request,
        std::shared_ptr<ResponseListener> listener) override;
    void abort() override;
    void addHeadersProvider(HeadersProvider provider) override;

    [[nodiscard]] std::uint64_t userId() const override;
    // The reference getters may be called from any thread; a reference stays good until the calling thread
    // calls the same getter again (of any manager).
    [[nodiscard]] const fundamentals::Optional<std::string>& sessionId() const override;

    [[nodiscard]] bool isAuthenticated() const override;
    [[nodiscard]] bool hasValidAccessToken() const override;
    [[nodiscard]] const std::string& refreshToken() const override;
    [[nodiscard]] const std::string& accessToken() const override;
    [[nodiscard]] const TokenState& tokenState() const override;

    void clearAuthentication() override;
    void resetAuthentication() override;
    void setAsAuthenticated(const AuthenticationTokens& tokens) override;
    void setAsAuthenticatedOffline(std::uint64_t userId) override;
    void addAuthenticationListener(std::shared_ptr<internals::AuthenticationListener> listener) override;
    void removeAuthenticationListener(std::shared_ptr<internals::AuthenticationListener> listener) override;
    void setNormalProcessorCount(std::size_t count) override;
    void setDownloadProcessorCount(std::size_t count) override;
    void setBandwidthLimit(fundamentals::Optional<BytesPerSecond> limit) override;
    [[nodiscard]] bool isBandwidthLimitEnabled() override;

    void onAuthenticated(const AuthenticationTokens& tokens) override;
    void onAuthenticationFailed(const AuthenticationTokens& tokens) override;
    void onAuthenticationLost() override;
    void onAccessTokenRefreshed(const AuthenticationTokens& tokens) override;
    void onAccessTokenRefreshFailed(const AuthenticationTokens& tokens) override;
    void onAccessTokenExpired() override;

public slots:
    void changeEnableDownloadSpeedCalculations(bool shouldEnable);

signals:
    void authSuccess(zel::http::AuthenticationTokens result);
    void downloadSpeedUpdate(zel::http::BytesPerSecond speed);
    void receivedNotAcceptableResponse();

private slots:
    void sleep();
    void wake(std::chrono::seconds sleepTime);

private:
    // The component's own tests reach the client through it.
    friend struct internals::ManagerAccess;

    // Forwards the client's token events to the manager.
    class AuthListener : public internals::AuthenticationListener {
    public:
        explicit AuthListener(HttpClientManager& manager)
            : m_manager(manager)
        {
        }
        void onAuthenticated(const AuthenticationTokens& tokens) override { m_manager.onAuthenticated(tokens); }
        void onAuthenticationFailed(const AuthenticationTokens& tokens) override
        {
            m_manager.onAuthenticationFailed(tokens);
        }
        void onAuthenticationLost() override { m_manager.onAuthenticationLost(); }
        void onAccessTokenRefreshed(const AuthenticationTokens& tokens) override
        {
            m_manager.onAccessTokenRefreshed(tokens);
        }
        void onAccessTokenRefreshFailed(const AuthenticationTokens& tokens) override
        {
            m_manager.onAccessTokenRefreshFailed(tokens);
        }
        void onAccessTokenExpired() override { m_manager.onAccessTokenExpired(); }

    private:
        HttpClientManager& m_manager;
    };

    void runListenerProcessor();
    void runRequestScheduler();
    [[nodiscard]] internals::RequestQueueProcessor* downloadProcessor();
    [[nodiscard]] RequestSender* downloadSender();

    fundamentals::StdChronoClock<std::chrono::steady_clock> m_ownClock;
    const fundamentals::SteadyClock& m_clock;
    std::atomic<std::int32_t> m_authenticated{0};
    std::unique_ptr<internals::AuthenticatedHttpClient> m_client;
    // Ends the two threads; a stop also ends their wait between periods.
    fundamentals::StopFlag m_stop;
    std::thread m_listenerProcessor;
    std::thread m_requestScheduler;
};

} // namespace zel::http
