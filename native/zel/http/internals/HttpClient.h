#pragma once

#include "zel/fundamentals/AsyncTaskPool.h"
#include "zel/fundamentals/QtPointers.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/RequestSender.h"
#include "zel/http/internals/RequestContext.h"
#include "zel/http/internals/RequestThrottler.h"

#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace zel::http::internals {

class SenderQueueSelector;

// The date form of HTTP for the current time ("Sun, 06 Nov 1994 08:49:37 GMT").
[[nodiscard]] std::string currentHttpDate();

// The throttler every client uses: the service overload rule, then the endpoint rule.
[[nodiscard]] std::unique_ptr<RequestThrottler> createDefaultRequestThrottler(const fundamentals::SteadyClock& clock);

// Executes the requests of one request queue: accepts them (now or at a time), adds the default
// headers, queues them for the pool's workers, performs them on a worker's network access manager
// and notifies the listener on an asynchronous task.
class HttpClient : public QObject, public RequestSender {
    Q_OBJECT

public:
    static constexpr int maximumRedirects = 10;

    HttpClient(SenderQueueSelector& selector, const fundamentals::SteadyClock& clock,
        fundamentals::Optional<std::string>& userAgent, fundamentals::Optional<std::string>& eTagDbSuffix);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void send(HttpRequest& request, std::shared_ptr<ResponseListener> listener) override;
    void sendAfter(
        std::chrono::milliseconds delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener) override;
    void sendAt(std::chrono::steady_clock::time_point time, HttpRequest& request,
        std::shared_ptr<ResponseListener> listener) override;
    // Refuses every later request; scheduled ones end with BrokenDueToPauseOrAbort.
    void abort() override;
    void addHeadersProvider(HeadersProvider provider) override;

    // Any thread: into the queue of the request's pool, or refused while shutting down.
    void enqueue(const RequestContext& context);
    // The scheduler thread's pass.
    void sendScheduledRequests();
    void reapFinishedListenerTasks();
    // Until every listener told so far has returned. Not from a listener.
    void waitForListenerTasks();
    // The released requests of the throttler, under its mutex.
    [[nodiscard]] std::vector<RequestContext> dequeueReadyRequests();

    [[nodiscard]] bool isShuttingDown() const noexcept { return m_shuttingDown.load(); }

signals:
    void replyReady(zel::fundamentals::UniqueQtPtr<QNetworkReply>& reply, zel::http::internals::RequestContext context,
        zel::fundamentals::Optional<std::string> eTagDbSuffix);
    void receivedNotAcceptableResponse();

public slots:
    // On a worker thread.
    void onPerformRequest(const zel::http::internals::RequestContext& originalContext,
        zel::fundamentals::SharedQtPtr<QNetworkAccessManager> manager);
    void onFinishedReply(const zel::http::internals::RequestContext& context);

private:
    struct ScheduledRequest {
        std::chrono::steady_clock::time_point time;
        HttpRequest request;
        std::shared_ptr<ResponseListener> listener;
    };

    void addDefaultHeaders(HttpRequest& request);
    [[nodiscard]] etags_caching::ETag retrieveETag(const RequestContext& context) const;
    void performRequest(RequestContext& context, QNetworkAccessManager& manager);
    [[nodiscard]] fundamentals::UniqueQtPtr<QNetworkReply> sendNetworkRequest(
        RequestContext& context, QNetworkAccessManager& manager);
    static void notifyListener(const RequestContext& context);

    SenderQueueSelector& m_selector;
    const fundamentals::SteadyClock& m_clock;
    fundamentals::Optional<std::string> m_userAgent;
    fundamentals::Optional<std::string> m_eTagDbSuffix;
    std::atomic<bool> m_shuttingDown{false};
    mutable std::mutex m_providersMutex; // guards m_headersProviders
    std::vector<HeadersProvider> m_headersProviders;
    std::mutex m_scheduleMutex; // guards m_scheduled; taken before a queue's mutex
    std::multimap<std::chrono::steady_clock::time_point, ScheduledRequest> m_scheduled;
    // The threads of the listener tasks, kept between replies.
    fundamentals::AsyncTaskPool m_listenerThreads;
    std::mutex m_listenerTasksMutex; // guards m_listenerTasks
    std::list<std::future<void>> m_listenerTasks;
    std::mutex m_throttlerMutex; // guards m_throttler; held only around one throttler call
    std::unique_ptr<RequestThrottler> m_throttler;
};

} // namespace zel::http::internals
