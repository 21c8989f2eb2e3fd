#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/http/AuthenticationListener.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/http/BytesPerSecond.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/ResponseListener.h"
#include "zel/http/internals/ThreadedHttpClient.h"

#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zel::problem_reports {
class ProblemReportSender;
}

namespace zel::http {
class RequestSender;
}

namespace zel::http::internals {

// A request held back until a usable access token exists. At most one of delay and time is set.
struct DeferredRequest {
    HttpRequest request;
    std::shared_ptr<ResponseListener> listener;
    fundamentals::Optional<std::chrono::milliseconds> delay;
    fundamentals::Optional<std::chrono::steady_clock::time_point> time;
};

// Wraps the caller's listener; the function decides whether a response reaches it.
class OnResponseSniffer : public ResponseListener {
public:
    using Check = std::function<bool(const HttpRequest&, const HttpResponse&, std::shared_ptr<ResponseListener>)>;

    OnResponseSniffer(Check check, std::shared_ptr<ResponseListener> wrapped);

    void onStarted() override;
    void onSuccess(const HttpRequest& request, const HttpResponse& response) override;
    void onError(const HttpRequest& request, const ErrorType& error,
        const fundamentals::Optional<HttpResponse>& response) override;

private:
    Check m_check;
    std::shared_ptr<ResponseListener> m_wrapped;
};

// Keeps the signed-in user's tokens, authorises the requests that ask for it, holds them back
// while no usable access token exists and refreshes it through the program's refresher. Built and
// destroyed on the owner's thread; the sending calls come from any thread.
class AuthenticatedHttpClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::uint32_t maximumAuthenticationRetries = 3;

    AuthenticatedHttpClient(std::string clientId, std::string clientSecret, const fundamentals::SteadyClock& clock,
        const fundamentals::Optional<std::string>& userAgent, std::uint64_t downloadWorkerCount,
        fundamentals::Optional<BytesPerSecond> bandwidthLimit, const fundamentals::PauseSignal& pauseSignal,
        const fundamentals::Optional<std::string>& eTagDbSuffix, std::uint64_t normalWorkerCount,
        std::shared_ptr<AuthenticationListener> listener, TokenRefresher refresher);
    ~AuthenticatedHttpClient() override;
    AuthenticatedHttpClient(const AuthenticatedHttpClient&) = delete;
    AuthenticatedHttpClient& operator=(const AuthenticatedHttpClient&) = delete;

    void send(HttpRequest& request, std::shared_ptr<ResponseListener> listener);
    void sendAfter(std::chrono::milliseconds delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener);
    void sendAt(
        std::chrono::steady_clock::time_point time, HttpRequest& request, std::shared_ptr<ResponseListener> listener);

    void setAuthenticated(const AuthenticationTokens& tokens);
    void clearAuthentication();
    [[nodiscard]] bool isAccessTokenExpired() const;
    void changeTokenState(TokenState state);

    // Sends every waiting request; the manager's scheduler calls it while the state is Valid.
    void sendDeferredRequests();
    [[nodiscard]] std::size_t deferredRequestCount() const;

    [[nodiscard]] TokenState tokenState() const noexcept { return m_tokenState.load(); }
    // Copies taken under the token lock.
    [[nodiscard]] std::string accessToken() const;
    [[nodiscard]] std::string refreshToken() const;
    [[nodiscard]] std::uint64_t userId() const;
    [[nodiscard]] fundamentals::Optional<std::string> sessionId() const;
    [[nodiscard]] std::chrono::steady_clock::time_point expiry() const;
    void setUserId(std::uint64_t userId);

    [[nodiscard]] std::vector<std::shared_ptr<AuthenticationListener>> listeners() const;
    void addListener(std::shared_ptr<AuthenticationListener> listener);
    // Removes every entry that points to the listener.
    void removeListener(const std::shared_ptr<AuthenticationListener>& listener);

    [[nodiscard]] ThreadedHttpClient& threadedClient() noexcept { return *m_threadedClient; }
    // What problem reports carry under "Authorization": the bearer text while the token is usable.
    [[nodiscard]] fundamentals::Optional<std::string> authorizationValue() const;

signals:
    void speedUpdated(zel::http::BytesPerSecond speed);
    void receivedNotAcceptableResponse();

private:
    enum class SendMode : std::uint8_t { Now, After, At };

    void dispatch(SendMode mode, std::chrono::milliseconds delay, std::chrono::steady_clock::time_point time,
        HttpRequest& request, std::shared_ptr<ResponseListener> listener);
    void sendRequestWithAuthentication(HttpRequest& request, std::shared_ptr<ResponseListener> listener);
    void sendRequestWithAuthenticationAfter(
        const std::chrono::milliseconds& delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener);
    void sendRequestWithAuthenticationAt(const std::chrono::steady_clock::time_point& time, HttpRequest& request,
        std::shared_ptr<ResponseListener> listener);
    std::shared_ptr<ResponseListener> sniffing(std::shared_ptr<ResponseListener> listener);
    void deferRequest(const HttpRequest& request, std::shared_ptr<ResponseListener> listener,
        fundamentals::Optional<std::chrono::milliseconds> delay,
        fundamentals::Optional<std::chrono::steady_clock::time_point> time);
    void addAuthorization(HttpRequest& request);
    void performRefresh();
    void finishAuthentication(const AuthenticationTokens& tokens);
    void failAuthentication(const AuthenticationTokens& tokens);
    // Ends every waiting request with ErrorType::Other, in queue order.
    void failDeferredRequests();
    bool checkAuthorizationResponse(
        const HttpRequest& request, const HttpResponse& response, std::shared_ptr<ResponseListener> listener);
    std::unique_ptr<DeferredRequest> takeFront();

    const std::string m_clientId;
    const std::string m_clientSecret;
    const fundamentals::SteadyClock& m_clock;
    std::unique_ptr<ThreadedHttpClient> m_threadedClient;

    mutable std::mutex m_listenersMutex; // guards m_listeners
    std::vector<std::shared_ptr<AuthenticationListener>> m_listeners;

    mutable std::mutex m_queueMutex; // guards m_queue
    std::condition_variable m_queueChanged;
    std::deque<std::unique_ptr<DeferredRequest>> m_queue;

    std::mutex m_retriesMutex; // guards m_retries
    std::map<std::uint64_t, std::uint32_t> m_retries;

    std::atomic<TokenState> m_tokenState{TokenState::NotAvailable};
    // Set while one thread runs the refresher, so that no second refresh starts.
    std::atomic<bool> m_refreshInFlight{false};

    mutable std::mutex m_tokenMutex; // guards the members down to m_sessionId
    std::string m_authorization;
    std::string m_accessToken;
    std::string m_refreshToken;
    std::chrono::steady_clock::time_point m_expiry{};
    TokenRefresher m_refresher;
    std::uint64_t m_userId = 0;
    fundamentals::Optional<std::string> m_sessionId;

    problem_reports::ProblemReportSender* m_reportSender = nullptr; // the one the provider went to
};

} // namespace zel::http::internals
