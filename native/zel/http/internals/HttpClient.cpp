/*
 * Takes requests from callers through headers, queueing and throttling to Qt's network classes,
 * and tells their listeners the outcome. send puts a request into the selector's queue at once,
 * while sendAt parks it in a map that sendScheduledRequests empties into the same queues.
 * onPerformRequest asks the throttler, looks up a stored ETag and calls performRequest, which
 * either emits replyReady or ends the request through onFinishedReply. There the listener is
 * normally started on a thread of its own. Schedule, header providers, throttler and listener
 * tasks have a mutex each.
 */
#include "zel/http/internals/HttpClient.h"

#include "zel/environment/EnvironmentOverrides.h"
#include "zel/error_handling/TracedError.h"
#include "zel/etags_caching/ETagsDb.h"
#include "zel/http/internals/RequestQueue.h"
#include "zel/http/internals/SenderQueueSelector.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/sql_fundamentals/DatabaseStream.h"
#include "zel/threads/ThreadStart.h"

#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <Poco/Exception.h>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace zel::http::internals {
namespace {

using ErrorType = ResponseListener::ErrorType;

constexpr char userAgentHeader[] = "User-Agent";
constexpr char scheduleTimeHeader[] = "X-Schedule-Time";
constexpr char sendTimeHeader[] = "X-Send-Time";
constexpr char ifNoneMatchHeader[] = "If-None-Match";
constexpr char acceptEncodingHeader[] = "Accept-Encoding";
constexpr char authorizationHeader[] = "Authorization";
constexpr char onStartedGuard[] = "HttpClient::performRequest -> ResponseListener::onStarted";

etags_caching::RequestTime requestTimeNow()
{
    return std::chrono::time_point_cast<etags_caching::RequestTime::duration>(std::chrono::system_clock::now());
}

// The listener's onStarted must not end the request.
void guardedOnStarted(ResponseListener& listener)
{
    try {
        listener.onStarted();
    } catch (const Poco::Exception& exception) {
        logging::logFatalWithPocoException(
            exception, "Error in wrapper '{}': {} ({})", onStartedGuard, exception.message(), exception.what());
    } catch (const std::exception& exception) {
        logging::logFatal("Error in wrapper '{}': {}", onStartedGuard, exception.what());
    } catch (...) {
        logging::logFatal("Unknown error thrown in wrapper '{}'!", onStartedGuard);
    }
}

// The header is replaced, not added, because a request passes here twice: in onPerformRequest and
// again just before sending. The tag's text is read before the tag is moved into the context.
void setETag(RequestContext& context, etags_caching::ETag eTag)
{
    context.request.headers.replace(ifNoneMatchHeader, eTag.eTag());
    context.eTag = std::move(eTag);
}

// A value outside the enumeration throws; performRequest catches that and ends the request with an
// error instead of sending it.
QNetworkRequest::Priority networkPriority(HttpRequest::Priority priority)
{
    switch (priority) {
    case HttpRequest::Priority::Low:
        return QNetworkRequest::LowPriority;
    case HttpRequest::Priority::Medium:
        return QNetworkRequest::NormalPriority;
    case HttpRequest::Priority::High:
        return QNetworkRequest::HighPriority;
    }
    throw std::logic_error(fmt::format("Unsupported priority {}.", static_cast<int>(priority)));
}

// Fills in the Qt request and stamps the send time into the caller's request, which is why that
// one is not const. Throws for a method that sendNetworkRequest could not send either.
void configureNetworkRequest(QNetworkRequest& networkRequest, HttpRequest& request)
{
    // A request with credentials is redirected only after the worker has checked the target's
    // origin, so that the credentials never reach another host.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        request.headers.contains(authorizationHeader) ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                      : QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(HttpClient::maximumRedirects);
    // Qt wants milliseconds, so a timeout of 30 becomes 30000. A value of 0 switches Qt's transfer
    // timeout off.
    networkRequest.setTransferTimeout(static_cast<int>(request.timeout.count() * 1000));
    networkRequest.setPriority(networkPriority(request.priority));
    switch (request.method) {
    case HttpMethod::Post:
    case HttpMethod::Put:
    case HttpMethod::Delete:
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        break;
    default:
        break;
    }
    switch (request.method) {
    case HttpMethod::Get:
    case HttpMethod::Head:
    case HttpMethod::Post:
    case HttpMethod::Put:
    case HttpMethod::Delete:
        request.headers.replace(sendTimeHeader, currentHttpDate());
        // Copied after the content headers above, so a Content-Type set by the caller takes the
        // place of the form default.
        for (const auto& [name, value] : request.headers) {
            networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        break;
    default:
        throw std::logic_error(fmt::format("Unsupported http method {}", toText(request.method)));
    }
}

} // namespace

// Formats the present time in UTC for the time headers, for example "Thu, 01 Jan 1970 00:00:00
// GMT". Failures are logged and never thrown: a caller always gets some text, in the worst case
// that very date.
std::string currentHttpDate()
{
    errno = 0;
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        logging::logError("Failed to get the current time, error number {}.", errno);
    }
    // Zeroed first, so that the formatting below reads defined fields even when the conversion
    // fails.
    std::tm utc{};
    if (gmtime_r(&now, &utc) == nullptr) {
        logging::logError("Failed to convert the current time, result {} -- error number {}.", -1, errno);
    }
    std::ostringstream text;
    // The classic locale keeps day and month names English and %X as hours, minutes and seconds,
    // whatever locale the program has set.
    text.imbue(std::locale::classic());
    text << std::put_time(&utc, "%a, %d %b %Y %X GMT");
    std::string value = text.str();
    if (value.empty() || value.size() >= 128) {
        logging::logError("Failed to store the converted time.");
        return "Thu, 01 Jan 1970 00:00:00 GMT";
    }
    return value;
}

std::unique_ptr<RequestThrottler> createDefaultRequestThrottler(const fundamentals::SteadyClock& clock)
{
    std::vector<std::unique_ptr<RequestThrottler>> members;
    members.push_back(std::make_unique<ServiceOverloadRequestThrottler>(clock));
    members.push_back(std::make_unique<EndpointRequestThrottler>(clock));
    return std::make_unique<AggregateRequestThrottler>(std::move(members));
}

HttpClient::HttpClient(SenderQueueSelector& selector, const fundamentals::SteadyClock& clock,
    fundamentals::Optional<std::string>& userAgent, fundamentals::Optional<std::string>& eTagDbSuffix)
    : QObject(nullptr)
    , m_selector(selector)
    , m_clock(clock)
    , m_userAgent(std::move(userAgent))
    , m_eTagDbSuffix(std::move(eTagDbSuffix))
    , m_throttler(createDefaultRequestThrottler(clock))
{
    // Both arguments were moved from in the initialiser list. Resetting them leaves the caller
    // with plainly empty optionals instead of ones that still hold a moved-from string.
    userAgent.reset();
    eTagDbSuffix.reset();
}

// abort comes first, so that enqueue turns new requests away before the wait for the running
// listener tasks begins.
HttpClient::~HttpClient()
{
    abort();
    waitForListenerTasks();
}

// The lock is held for the whole wait: onFinishedReply cannot add a task meanwhile, and
// reapFinishedListenerTasks, which only tries the lock, returns at once. wait is used and not get,
// since get would rethrow what a listener threw.
void HttpClient::waitForListenerTasks()
{
    const std::lock_guard lock(m_listenerTasksMutex);
    for (const auto& task : m_listenerTasks) {
        task.wait();
    }
    m_listenerTasks.clear();
}

// Changes the caller's request. It runs when the request is handed in, so X-Schedule-Time tells
// when it was accepted, while X-Send-Time is set only on the way to Qt. A user agent already
// present in the request is kept.
void HttpClient::addDefaultHeaders(HttpRequest& request)
{
    if (m_userAgent.hasValue() && !request.headers.contains(userAgentHeader)) {
        request.headers.add(userAgentHeader, m_userAgent.value());
    }
    request.headers.add(scheduleTimeHeader, currentHttpDate());
    constexpr std::uint32_t compressed
        = static_cast<std::uint32_t>(ContentEncoding::Gzip) | static_cast<std::uint32_t>(ContentEncoding::Deflate);
    // When gzip or deflate is accepted the header is left to Qt, which then also decompresses the
    // body. Setting Accept-Encoding by hand turns that automatic decompression off.
    if ((request.acceptedEncodings & compressed) == 0) {
        request.headers.add(acceptEncodingHeader, acceptedEncodingsText(request.acceptedEncodings));
    }
    // The providers are copied and then called without the lock, so a slow provider holds up no
    // other sender and one that calls addHeadersProvider does not deadlock.
    std::vector<HeadersProvider> providers;
    {
        const std::lock_guard lock(m_providersMutex);
        providers = m_headersProviders;
    }
    for (const HeadersProvider& provider : providers) {
        for (const auto& [name, value] : provider()) {
            request.headers.add(name, value);
        }
    }
}

void HttpClient::send(HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    addDefaultHeaders(request);
    enqueue(RequestContext(request, std::move(listener)));
}

void HttpClient::sendAfter(
    std::chrono::milliseconds delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    // The delay counts from this call by the client's own clock, the same one
    // sendScheduledRequests compares with.
    sendAt(m_clock.now() + delay, request, std::move(listener));
}

void HttpClient::sendAt(
    std::chrono::steady_clock::time_point time, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    addDefaultHeaders(request);
    const std::lock_guard lock(m_scheduleMutex);
    // The map allows several requests with the same time and keeps them in the order they were
    // added.
    m_scheduled.emplace(time, ScheduledRequest{time, request, std::move(listener)});
}

// May be called more than once, as the destructor calls it too: scheduled requests are dropped on
// every call, but the database is vacuumed only on the first.
void HttpClient::abort()
{
    const bool wasShuttingDown = m_shuttingDown.exchange(true);
    std::multimap<std::chrono::steady_clock::time_point, ScheduledRequest> dropped;
    {
        const std::lock_guard lock(m_scheduleMutex);
        // Swapped out so that the listeners below run without the lock; one that schedules a new
        // request from onError would otherwise block on m_scheduleMutex.
        dropped.swap(m_scheduled);
    }
    // Every accepted request ends with one call to its listener.
    for (auto& [time, scheduled] : dropped) {
        if (scheduled.listener != nullptr) {
            scheduled.listener->onError(scheduled.request, ErrorType::BrokenDueToPauseOrAbort, {});
        }
    }
    if (wasShuttingDown || !m_eTagDbSuffix.hasValue()) {
        return;
    }
    try {
        logging::logInformation("Vacuuming the ETags database.");
        etags_caching::ETagsDb database("Vacuum at shutdown", m_eTagDbSuffix.value());
        // A vacuum cannot run inside a transaction, so an open one is committed first.
        if (database.session().isTransaction()) {
            database.session().commit();
        }
        database.session().vacuum();
    } catch (const std::exception& exception) {
        logging::logError("Error while vacuuming the ETags database. {}", exception.what());
    }
}

void HttpClient::addHeadersProvider(HeadersProvider provider)
{
    // Dropped here because addDefaultHeaders calls the stored providers without checking them.
    if (!provider) {
        return;
    }
    const std::lock_guard lock(m_providersMutex);
    m_headersProviders.push_back(std::move(provider));
}

// The shutdown check sits here because both immediate and scheduled requests pass through. A
// refused request still ends with a call to its listener, made on the calling thread.
void HttpClient::enqueue(const RequestContext& context)
{
    if (m_shuttingDown.load()) {
        logging::logInformation(
            "Won't add new request (ID: {}) to the queue, because client is shutting down.", context.request.requestId);
        if (context.listener != nullptr) {
            context.listener->onError(context.request, ErrorType::BrokenDueToPauseOrAbort, {});
        }
        return;
    }
    m_selector.queueFor(context.request.queueType).push(context);
}

// Moves the requests that are due into their queues. The map is sorted by time, so the first one
// still in the future ends the loop: with entries at 10, 20 and 35 and the clock at 20, the first
// two go and the third stays.
void HttpClient::sendScheduledRequests()
{
    const std::lock_guard lock(m_scheduleMutex);
    while (!m_scheduled.empty()) {
        auto earliest = m_scheduled.begin();
        if (earliest->first > m_clock.now()) {
            break;
        }
        // The context is built from the map's entry, so the entry may be erased only afterwards.
        enqueue(RequestContext(earliest->second.request, earliest->second.listener));
        m_scheduled.erase(earliest);
    }
}

void HttpClient::reapFinishedListenerTasks()
{
    // Only tries the lock: while waitForListenerTasks holds it, the clean-up is skipped and the
    // caller is not held up. Finished tasks then simply stay in the list for a later call.
    const std::unique_lock lock(m_listenerTasksMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    m_listenerTasks.remove_if([](const std::future<void>& task) {
        return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

std::vector<RequestContext> HttpClient::dequeueReadyRequests()
{
    // The throttler is used from several methods, and each of those uses takes this mutex.
    const std::lock_guard lock(m_throttlerMutex);
    return m_throttler->dequeueReadyRequests();
}

// Works on its own copy of the context, since the tag, the send time and the filler change it. The
// manager is passed by value, so this call holds its own share of it until the request has been
// started.
void HttpClient::onPerformRequest(
    const RequestContext& originalContext, fundamentals::SharedQtPtr<QNetworkAccessManager> manager)
{
    RequestContext context = originalContext;
    {
        const std::lock_guard lock(m_throttlerMutex);
        // A throttled request leaves before onStarted and before the database lookup, so its
        // listener has not yet been told of a start.
        if (m_throttler->throttle(context)) {
            return;
        }
    }
    if (context.listener != nullptr) {
        guardedOnStarted(*context.listener);
    }
    setETag(context, retrieveETag(context));
    performRequest(context, *manager);
}

// Looks up the tag stored for the request's URL. The database is opened only for a GET with
// caching enabled and a database suffix set; otherwise, or when nothing is stored, the result is a
// tag without text, stamped with the present time.
etags_caching::ETag HttpClient::retrieveETag(const RequestContext& context) const
{
    etags_caching::ETag result(context.urlText, std::string(), QByteArray(), requestTimeNow());
    if (!m_eTagDbSuffix.hasValue() || context.request.method != HttpMethod::Get
        || !context.request.eTagCachingEnabled) {
        return result;
    }
    try {
        etags_caching::ETagsDb database(
            "HttpClient::onPerformRequest Retrieve ETag for " + context.logUrlText, m_eTagDbSuffix.value());
        if (sql_fundamentals::DatabaseStream::exists(database.session(), result)) {
            sql_fundamentals::DatabaseStream::retrieve(database.session(), result);
            logging::httpTrafficLogger.information("Found ETag '{}' for request '{}' (hash={}).", result.eTag(),
                context.logUrlText, result.requestUrlHash());
        } else {
            logging::httpTrafficLogger.information("Request '{}' (hash={}) has no ETag stored. Proceeding without it.",
                context.logUrlText, result.requestUrlHash());
        }
    } catch (const std::exception& exception) {
        logging::logError("Failed to retrieve ETag for request '{}' (hash={}): {}. Proceeding without ETag.",
            context.logUrlText, result.requestUrlHash(), exception.what());
        // Built anew instead of returning result, which a retrieve that failed halfway may have
        // partly filled. A broken database thus costs the caching, not the request.
        return etags_caching::ETag(context.urlText, std::string(), QByteArray(), requestTimeNow());
    }
    return result;
}

// Starts the request, or ends it early. A reply that was started successfully goes out through
// replyReady; a failed filler, an abort or an exception goes to onFinishedReply, so the listener
// hears of those as well.
void HttpClient::performRequest(RequestContext& context, QNetworkAccessManager& manager)
{
    context.sendTime
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    try {
        HttpRequest& request = context.request;
        // A request with an empty path gets its target only now, just before sending, from its
        // filler.
        if (request.path.isEmpty() && request.filler.hasValue()) {
            const HttpRequest::FillResult result = request.filler.value()(request);
            if (result != HttpRequest::FillResult::NoFiller) {
                // sendNetworkRequest builds the URL from the context's text, so that text must be
                // renewed once the filler has changed the request.
                context.updateUrlTexts();
            }
            switch (result) {
            case HttpRequest::FillResult::NoFiller:
            case HttpRequest::FillResult::Success:
                break;
            case HttpRequest::FillResult::NotAuthorizedError:
                context.error = ErrorType::NotAuthorizedError;
                onFinishedReply(context);
                return;
            case HttpRequest::FillResult::ServerProblemError:
                context.error = ErrorType::ServerProblemError;
                onFinishedReply(context);
                return;
            case HttpRequest::FillResult::ConnectionProblemError:
                context.error = ErrorType::ConnectionProblemError;
                onFinishedReply(context);
                return;
            case HttpRequest::FillResult::RetriesCountReached:
                context.error = ErrorType::RetriesCountReached;
                onFinishedReply(context);
                return;
            default:
                throw error_handling::TracedError(fmt::format("Unknown FillResult: {}", static_cast<int>(result)));
            }
        }
        if (request.processingState->isAbortedOrPaused()) {
            logging::logDebug(
                "Request ID {} was aborted or paused since the request was scheduled.", request.requestId);
            onFinishedReply(context);
            return;
        }
        // The queue type is formatted inside the logger: a value outside its enumeration costs the
        // line, not the request.
        logging::httpTrafficLogger.information("Sending {} priority request, ID {} -- {}, with {} pending.",
            request.queueType, request.requestId, context.logUrlText, m_selector.queueFor(request.queueType).size());
        // The filler may have changed the headers since onPerformRequest wrote the tag, so it is
        // written again. setETag takes its argument by value, hence it gets a copy and not a
        // reference to the member it assigns.
        if (context.eTag.hasValue()) {
            setETag(context, context.eTag.value());
        }
        fundamentals::UniqueQtPtr<QNetworkReply> reply = sendNetworkRequest(context, manager);
        // Checked a second time, because a pause or abort may have come in while the request was
        // being started.
        if (request.processingState->isAbortedOrPaused()) {
            logging::logInformation("Request was aborted after send request.");
            context.error = ErrorType::BrokenDueToPauseOrAbort;
            reply->abort();
            onFinishedReply(context);
            return;
        }
        // From here the receiver of the signal has the reply, and this method no longer ends the
        // request itself.
        emit replyReady(reply, context, m_eTagDbSuffix);
    } catch (const std::exception& exception) {
        context.recordException(exception, m_selector.isProcessorRunning(context.request.queueType));
        onFinishedReply(context);
    }
}

// Hands the request to Qt and returns the reply as its sole owner. It throws on a descriptor
// shortage or an unknown method; performRequest turns both into an error for the listener.
fundamentals::UniqueQtPtr<QNetworkReply> HttpClient::sendNetworkRequest(
    RequestContext& context, QNetworkAccessManager& manager)
{
    HttpRequest& request = context.request;
    // A manager's first request starts its thread, and a host name's lookup may start another:
    // each one's event loop ends the whole process when no descriptor is left for it. The
    // request's socket needs one too.
    constexpr int requestDescriptors = 2 * threads::eventLoopDescriptors;
    if (const std::string shortage = threads::descriptorShortage(requestDescriptors); !shortage.empty()) {
        throw error_handling::TracedError(
            fmt::format("Request ID {} was not sent: no descriptor is left for it. {}", request.requestId, shortage));
    }
    // Tolerant mode lets Qt correct small mistakes in the URL, such as an unencoded space, instead
    // of rejecting it.
    QNetworkRequest networkRequest(QUrl(QString::fromStdString(context.urlText), QUrl::TolerantMode));
    configureNetworkRequest(networkRequest, request);
    if (environment::isChannelLoggingEnabled(static_cast<int>(logging::Level::Information))) {
        logging::httpTrafficLogger.information("{}", request);
    }
    QNetworkReply* reply = nullptr;
    switch (request.method) {
    case HttpMethod::Get:
        reply = manager.get(networkRequest);
        break;
    case HttpMethod::Head:
        reply = manager.head(networkRequest);
        break;
    case HttpMethod::Post:
        reply = manager.post(networkRequest, request.body);
        break;
    case HttpMethod::Put:
        reply = manager.put(networkRequest, request.body);
        break;
    case HttpMethod::Delete:
        reply = manager.deleteResource(networkRequest);
        break;
    default:
        // configureNetworkRequest has already thrown for such a method; this branch makes sure
        // that reply is never null below.
        throw std::logic_error(fmt::format("Unsupported http method {}", toText(request.method)));
    }
    // Qt makes a reply the child of its manager, which would delete it along with itself. Without
    // a parent, only the returned pointer owns it.
    reply->setParent(nullptr);
    return fundamentals::makeUniqueQtPtr(reply);
}

void HttpClient::onFinishedReply(const RequestContext& context)
{
    if (context.response.status.hasValue() && context.response.status.value() == HttpStatusCode::NotAcceptable) {
        // Emitted before the listener is looked at, so that this status is also reported for
        // requests sent without one.
        emit receivedNotAcceptableResponse();
    }
    if (context.listener == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(m_throttlerMutex);
        m_throttler->onResponse(context);
    }
    try {
        const std::lock_guard lock(m_listenerTasksMutex);
        // The task gets its own copy of the context, because the caller's may be gone before the
        // listener's thread reads it. It captures nothing of the client itself.
        m_listenerTasks.push_back(m_listenerThreads.start([copy = context] { notifyListener(copy); }));
    } catch (const std::system_error& error) {
        // Told late rather than never: its caller may be waiting for it.
        logging::logWarning("The listener of request {} is told on the worker: its own thread could not be "
                            "started. {}",
            context.request.requestId, error.code().message());
        try {
            // The task lock ended with the try block above, so a slow listener on the worker does
            // not block the list. Its exceptions are caught here, as no future exists to hold
            // them.
            notifyListener(context);
        } catch (const std::exception& exception) {
            logging::logError("The listener of request {} failed. {}", context.request.requestId, exception.what());
        }
    }
}

// Picks the one final call for the listener. A pause or abort outranks whatever else was recorded:
// a request that failed with ServerProblemError and was then paused reports
// BrokenDueToPauseOrAbort. Success is what remains when no error was set.
void HttpClient::notifyListener(const RequestContext& context)
{
    if (context.request.processingState->isAbortedOrPaused()) {
        context.listener->onError(context.request, ErrorType::BrokenDueToPauseOrAbort, context.response);
    } else if (context.error.hasValue()) {
        context.listener->onError(context.request, context.error.value(), context.response);
    } else {
        context.listener->onSuccess(context.request, context.response);
    }
}

} // namespace zel::http::internals
