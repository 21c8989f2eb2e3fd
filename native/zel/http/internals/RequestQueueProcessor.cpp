#include "zel/http/internals/RequestQueueProcessor.h"

#include "zel/error_handling/TracedError.h"
#include "zel/http/Uri.h"
#include "zel/http/internals/ByteSpeedCalculator.h"
#include "zel/http/internals/LimitedDownloader.h"
#include "zel/http/internals/ReplyErrors.h"
#include "zel/http/internals/TransferRateWatch.h"
#include "zel/logging/Logging.h"
#include "zel/threads/QtThreadFailures.h"
#include "zel/threads/ThreadStart.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <utility>

namespace zel::http::internals {
namespace {

// How often a worker waiting for a reply looks for a thread that Qt could not start.
constexpr std::chrono::milliseconds threadFailureCheck{100};

std::string messageOf(const std::exception& error)
{
    // A traced error's trace says nothing here that its message does not.
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        return traced->message();
    }
    return error.what();
}

bool sameOrigin(const QUrl& left, const QUrl& right)
{
    return left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0
        && left.host().compare(right.host(), Qt::CaseInsensitive) == 0
        && left.port(left.scheme() == "https" ? 443 : 80) == right.port(right.scheme() == "https" ? 443 : 80);
}

} // namespace

struct RequestQueueProcessor::ReplyEndings {
    // Ends a transfer that falls below its rate floor, as timed out.
    TransferRateWatch rateWatch;
    bool redirectRefused = false;
    bool threadFailed = false;
};

RequestQueueProcessor::RequestQueueProcessor(std::string name, std::uint64_t workerCount,
    const fundamentals::PauseSignal& pauseSignal, fundamentals::Optional<BytesPerSecond> bandwidthLimit,
    const fundamentals::SteadyClock& clock, std::chrono::milliseconds queueWait, std::chrono::milliseconds pausePoll)
    : QObject(nullptr)
    , m_name(std::move(name))
    , m_pauseSignal(pauseSignal)
    , m_clock(clock)
    , m_queueWait(queueWait)
    , m_pausePoll(pausePoll)
    , m_bandwidthLimit(std::move(bandwidthLimit))
    , m_speedCalculator(new ByteSpeedCalculator(clock, this))
    , m_downloader(new LimitedDownloader(clock, this))
{
    registerHttpClientMetaTypes();
    if (const std::exception_ptr failure = startWorkers(workerCount)) {
        // A queue without a single worker would keep every request it takes for ever.
        if (m_workers.empty()) {
            stopProcessors();
            std::rethrow_exception(failure);
        }
        logStartFailure(0, workerCount, failure);
    }
    connect(m_speedCalculator, &ByteSpeedCalculator::speedUpdated, this, &RequestQueueProcessor::speedUpdated);
    connect(m_downloader, &LimitedDownloader::bytesDownloaded, m_speedCalculator, &ByteSpeedCalculator::addBytes);
    const std::lock_guard lock(m_limitMutex);
    if (m_bandwidthLimit.hasValue()) {
        m_downloader->changeLimit(m_bandwidthLimit.value());
    }
}

RequestQueueProcessor::~RequestQueueProcessor()
{
    stopProcessors();
    // Every accepted request ends with one call to its listener, also when it never ran.
    for (RequestContext& context : m_queue.takeAll()) {
        if (context.listener != nullptr) {
            context.listener->onError(context.request, ResponseListener::ErrorType::BrokenDueToPauseOrAbort,
                fundamentals::Optional<HttpResponse>());
        }
    }
}

std::size_t RequestQueueProcessor::workerCount() const
{
    const std::lock_guard lock(m_workersMutex);
    return m_workers.size();
}

void RequestQueueProcessor::changeBandwidthLimit(fundamentals::Optional<BytesPerSecond> limit)
{
    const std::lock_guard lock(m_limitMutex);
    m_bandwidthLimit = std::move(limit);
    if (m_bandwidthLimit.hasValue()) {
        m_downloader->changeLimit(m_bandwidthLimit.value());
    } else {
        m_downloader->switchOffLimit();
    }
}

void RequestQueueProcessor::startProcessors(std::uint64_t wanted)
{
    const std::size_t original = workerCount();
    if (const std::exception_ptr failure = startWorkers(wanted)) {
        logStartFailure(original, wanted, failure);
    }
}

void RequestQueueProcessor::logStartFailure(std::size_t original, std::uint64_t wanted, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        logging::logError("Failed to change the number of HTTP processors in the '{}' processor. Wanted to go from ({} "
                          "-> {}, now it is {}) processors. {}",
            m_name, original, wanted, workerCount(), messageOf(error));
    }
}

std::exception_ptr RequestQueueProcessor::startWorkers(std::uint64_t wanted)
{
    if (m_running.load() && workerCount() == wanted) {
        return {};
    }
    if (wanted < workerCount()) {
        stopProcessors();
    }
    m_running = true;
    if (!m_downloader->isClockRunning()) {
        logging::logDebug("Starting bandwidth calculation clock.");
        m_downloader->startClock();
    }
    const std::lock_guard lock(m_workersMutex);
    for (std::size_t index = m_workers.size(); index < wanted; ++index) {
        const std::string threadName = fmt::format("{} Request Queue Processor [{}]", m_name, index);
        // Each worker says whether it could set up its event loop before it takes a request:
        // a worker that cannot is no worker, and the count says so.
        const auto ready = std::make_shared<std::promise<void>>();
        std::future<void> readiness = ready->get_future();
        try {
            std::thread worker
                = threads::startThread(threadName, [this, threadName, ready] { processRequests(threadName, *ready); });
            try {
                readiness.get();
            } catch (...) {
                worker.join();
                throw;
            }
            m_workers.push_back(std::move(worker));
        } catch (const std::exception&) {
            return std::current_exception();
        }
    }
    return {};
}

void RequestQueueProcessor::stopProcessors()
{
    m_running.exchange(false);
    m_queue.wakeAll();
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(m_workersMutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (m_downloader->isClockRunning()) {
        logging::logDebug("Stopping bandwidth calculation clock.");
        m_downloader->stopClock();
    }
}

void RequestQueueProcessor::processRequests(const std::string& threadName, std::promise<void>& ready)
{
    fundamentals::SharedQtPtr<QNetworkAccessManager> manager;
    try {
        // Here rather than at the first reply, where a loop that cannot be set up ends the process.
        threads::prepareEventLoop(threadName);
        manager = fundamentals::createSharedQtPtr<QNetworkAccessManager>();
    } catch (...) {
        ready.set_exception(std::current_exception());
        return;
    }
    ready.set_value();
    while (true) {
        fundamentals::waitWhenPaused(m_pauseSignal, m_pausePoll, [this] { return m_running.load(); });
        if (!m_running.load()) {
            break;
        }
        fundamentals::Optional<RequestContext> popped = m_queue.waitAndPop(m_queueWait);
        if (!popped.hasValue()) {
            continue;
        }
        if (m_pauseSignal.isPaused()) {
            m_queue.push(popped.value());
            continue;
        }
        // The reply's wait asks it too (onReplyReady), on this thread.
        threads::QtThreadFailureWatch& threadWatch = threads::thisThreadsWatch();
        threadWatch.restart();
        try {
            emit performRequest(popped.value(), manager);
        } catch (const std::exception& exception) {
            logging::logCritical("There was an unhanded exception while performing the request '{}' in the '{}' "
                                 "processor. {}",
                popped.value().logUrlText, m_name, exception.what());
        }
        if (threadWatch.hasFailed()) {
            // Its thread may be one that never ran; a new manager makes its own at its first request.
            manager.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            manager = fundamentals::createSharedQtPtr<QNetworkAccessManager>();
        }
    }
    // The deferred deletion runs here: this thread has no event loop that would run it later.
    manager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void RequestQueueProcessor::onReplyReady(fundamentals::UniqueQtPtr<QNetworkReply>& reply, RequestContext context,
    fundamentals::Optional<std::string> eTagDbSuffix)
{
    try {
        QNetworkReply& current = *reply;
        QEventLoop loop;
        ReplyEndings endings{
            TransferRateWatch(current, context.request.transferRateFloor, context.request.requestId, m_name)};
        connectReply(current, context, eTagDbSuffix, endings);
        connect(&current, &QNetworkReply::finished, &loop, &QEventLoop::quit, Qt::DirectConnection);
        waitForReply(current, context.request.requestId, loop, endings);
        // The reply goes on this thread before the worker takes its next request.
        connect(&current, &QObject::destroyed, &loop, &QEventLoop::quit, Qt::DirectConnection);
        reply.reset();
        loop.exec();
    } catch (const std::exception& exception) {
        context.recordException(exception, m_running.load());
        emit finishedReply(context);
    }
}

void RequestQueueProcessor::connectReply(QNetworkReply& reply, RequestContext& context,
    const fundamentals::Optional<std::string>& eTagDbSuffix, ReplyEndings& endings)
{
    const std::uint64_t requestId = context.request.requestId;
    connect(
        &reply, &QNetworkReply::errorOccurred, &reply,
        [this, &context, &reply, requestId](QNetworkReply::NetworkError code) {
            onReplyErrorOccurred(context.logUrlText, requestId, m_name, code, reply);
        },
        Qt::DirectConnection);
    connect(
        &reply, &QNetworkReply::sslErrors, &reply,
        [this, requestId](const QList<QSslError>& errors) { onReplySslErrors(requestId, m_name, errors); },
        Qt::DirectConnection);
    connect(
        &reply, &QNetworkReply::redirected, &reply,
        [this, &context, &reply, &endings](const QUrl& url) { followRedirect(reply, context, url, endings); },
        Qt::DirectConnection);
    connect(
        &reply, &QNetworkReply::finished, &reply,
        [this, &context, &reply, &eTagDbSuffix, &endings] {
            onReplyFinished(reply, context, eTagDbSuffix);
            if (endings.redirectRefused) {
                context.error = ResponseListener::ErrorType::Other;
            }
            if (endings.rateWatch.hasAbortedReply()) {
                context.error = ResponseListener::ErrorType::Timeout;
            }
            if (endings.threadFailed) {
                context.error = ResponseListener::ErrorType::Other;
            }
            emit finishedReply(context);
        },
        Qt::DirectConnection);
}

void RequestQueueProcessor::followRedirect(
    QNetworkReply& reply, RequestContext& context, const QUrl& url, ReplyEndings& endings)
{
    // A request with credentials follows a redirect only within its origin, so that its
    // "Authorization" never reaches another host.
    const bool verified = reply.request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
        == QNetworkRequest::UserVerifiedRedirectPolicy;
    const QUrl from(QString::fromStdString(context.urlText), QUrl::TolerantMode);
    if (verified && !sameOrigin(from, url)) {
        logging::logError("Reply ID {} was not redirected to another origin, because the request carries credentials.",
            context.request.requestId);
        endings.redirectRefused = true;
        // Not from inside the reply's own signal: it goes on using its state afterwards.
        QMetaObject::invokeMethod(&reply, &QNetworkReply::abort, Qt::QueuedConnection);
        return;
    }
    onReplyRedirected(reply, context, url);
    if (verified) {
        emit reply.redirectAllowed();
    }
}

void RequestQueueProcessor::waitForReply(
    QNetworkReply& reply, std::uint64_t requestId, QEventLoop& loop, ReplyEndings& endings)
{
    // Qt only logs it when a thread of the network (the manager's own, a host lookup's) cannot
    // start, and the reply then waits for that thread for ever: a failure since the request began
    // (the worker restarted this thread's watch) ends the reply.
    const threads::QtThreadFailureWatch& threadWatch = threads::thisThreadsWatch();
    QTimer threadCheck;
    const auto endIfThreadFailed = [this, &reply, &endings, &threadWatch, &threadCheck, requestId] {
        if (reply.isFinished() || !threadWatch.hasFailed()) {
            return;
        }
        threadCheck.stop();
        endings.threadFailed = true;
        logging::logError(
            "Reply ID {} was ended in the '{}' processor. {}", requestId, m_name, threads::networkThreadFailure());
        reply.abort();
    };
    connect(&threadCheck, &QTimer::timeout, &reply, endIfThreadFailed);
    endIfThreadFailed();
    if (!reply.isFinished()) {
        threadCheck.start(threadFailureCheck);
        loop.exec();
    }
    threadCheck.stop();
}

void RequestQueueProcessor::onReplyFinished(
    QNetworkReply& reply, RequestContext& context, const fundamentals::Optional<std::string>& eTagDbSuffix)
{
    const QByteArray body = m_downloader->readLimited(reply);
    const bool running = m_running.load();
    try {
        context.fillFromReply(body, reply, running);
        context.storeETag(reply, eTagDbSuffix);
    } catch (const std::exception& exception) {
        context.recordException(exception, running);
    }
}

void RequestQueueProcessor::onReplyRedirected(QNetworkReply& /*reply*/, RequestContext& context, const QUrl& url)
{
    try {
        const Uri target(url);
        logging::logInformation("Reply ID {} is redirected to new url '{:o}' in the '{}' processor.",
            context.request.requestId, target, m_name);
        context.request.endpoint = target.endpoint;
        context.request.path = target.path;
        context.request.query = target.query;
        context.updateUrlTexts();
    } catch (const std::exception& exception) {
        // The reply goes on to its end; the request keeps the address it was sent to.
        context.recordException(exception, m_running.load());
    }
}

} // namespace zel::http::internals
