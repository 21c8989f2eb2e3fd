#pragma once

#include "zel/fundamentals/QtPointers.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/http/BytesPerSecond.h"
#include "zel/http/HttpMetaTypes.h"
#include "zel/http/internals/RequestContext.h"
#include "zel/http/internals/RequestQueue.h"

#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

namespace zel::http::internals {

class ByteSpeedCalculator;
class LimitedDownloader;

// The worker threads of one request queue. Each worker owns a network access manager, takes one
// queued request at a time, hands it to the pool's HTTP client through performRequest and waits
// on its own event loop for the reply; the whole handling of a request runs on that worker.
// Built and stopped on the owner's thread (whose event loop runs the downloader's clock).
class RequestQueueProcessor : public QObject {
    Q_OBJECT

public:
    // Throws ThreadStartError when none of the wanted workers could start; fewer are logged.
    RequestQueueProcessor(std::string name, std::uint64_t workerCount, const fundamentals::PauseSignal& pauseSignal,
        fundamentals::Optional<BytesPerSecond> bandwidthLimit, const fundamentals::SteadyClock& clock,
        std::chrono::milliseconds queueWait = std::chrono::milliseconds(1000),
        std::chrono::milliseconds pausePoll = std::chrono::milliseconds(2000));
    // Stops the workers; requests still queued end with BrokenDueToPauseOrAbort.
    ~RequestQueueProcessor() override;
    RequestQueueProcessor(const RequestQueueProcessor&) = delete;
    RequestQueueProcessor& operator=(const RequestQueueProcessor&) = delete;

    // Never from one of this processor's workers. Workers that cannot start are logged; those that
    // did start serve the queue.
    void startProcessors(std::uint64_t workerCount);
    void stopProcessors();

    [[nodiscard]] const std::string& name() const noexcept { return m_name; }
    [[nodiscard]] bool isRunning() const noexcept { return m_running.load(); }
    [[nodiscard]] std::size_t workerCount() const;
    [[nodiscard]] RequestQueue& queue() noexcept { return m_queue; }
    [[nodiscard]] ByteSpeedCalculator& speedCalculator() noexcept { return *m_speedCalculator; }
    [[nodiscard]] LimitedDownloader& downloader() noexcept { return *m_downloader; }
    // Any thread; no value switches the limit off.
    void changeBandwidthLimit(fundamentals::Optional<BytesPerSecond> limit);

signals:
    void performRequest(
        zel::http::internals::RequestContext context, zel::fundamentals::SharedQtPtr<QNetworkAccessManager> manager);
    void finishedReply(zel::http::internals::RequestContext context);
    void speedUpdated(zel::http::BytesPerSecond speed);

public slots:
    // On the worker that sent the request: waits for the reply, fills the context and reports it.
    void onReplyReady(zel::fundamentals::UniqueQtPtr<QNetworkReply>& reply,
        zel::http::internals::RequestContext context, zel::fundamentals::Optional<std::string> eTagDbSuffix);

private:
    // The first failure to start a worker, after the workers that did start; none when all did.
    std::exception_ptr startWorkers(std::uint64_t wanted);
    void logStartFailure(std::size_t original, std::uint64_t wanted, std::exception_ptr failure);
    // On the worker: says through `ready` whether it can serve, then serves until stopped.
    void processRequests(const std::string& threadName, std::promise<void>& ready);
    // What can end a reply besides its own finish; each one sets the request's error.
    struct ReplyEndings;
    // On the worker: the reply's signals to this processor's handlers, all direct.
    void connectReply(QNetworkReply& reply, RequestContext& context,
        const fundamentals::Optional<std::string>& eTagDbSuffix, ReplyEndings& endings);
    void followRedirect(QNetworkReply& reply, RequestContext& context, const QUrl& url, ReplyEndings& endings);
    // Runs the loop until the reply finishes, ending it when Qt cannot start a thread it waits for.
    void waitForReply(QNetworkReply& reply, std::uint64_t requestId, QEventLoop& loop, ReplyEndings& endings);
    void onReplyFinished(
        QNetworkReply& reply, RequestContext& context, const fundamentals::Optional<std::string>& eTagDbSuffix);
    void onReplyRedirected(QNetworkReply& reply, RequestContext& context, const QUrl& url);

    std::string m_name;
    const fundamentals::PauseSignal& m_pauseSignal;
    const fundamentals::SteadyClock& m_clock;
    RequestQueue m_queue;
    std::atomic<bool> m_running{true};
    mutable std::mutex m_workersMutex; // guards m_workers
    std::vector<std::thread> m_workers;
    std::chrono::milliseconds m_queueWait;
    std::chrono::milliseconds m_pausePoll;
    std::mutex m_limitMutex; // guards m_bandwidthLimit and its application to the downloader
    fundamentals::Optional<BytesPerSecond> m_bandwidthLimit;
    ByteSpeedCalculator* m_speedCalculator; // a Qt child
    LimitedDownloader* m_downloader; // a Qt child
};

} // namespace zel::http::internals
