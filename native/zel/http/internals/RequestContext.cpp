/*
 * Holds one request with its response, listener, error and ETag record, and turns the outcome of a
 * network reply into what the listener is told. fillFromReply copies status, body and headers and
 * maps transport failures to an error type. storeETag works on that filled response, so it has to
 * run afterwards: a tagged 200 or 202 goes to the ETag database, and a 304 with a known tag
 * becomes a 200 with the stored body. Exceptions take another path, through recordException or
 * determineResponseErrorType, which share one classification that depends on whether the processor
 * is still running.
 */
#include "zel/http/internals/RequestContext.h"

#include "zel/environment/EnvironmentOverrides.h"
#include "zel/etags_caching/ETagsDb.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/http/internals/ValueMasking.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/sql_fundamentals/DatabaseStream.h"
#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include <QtNetwork/QNetworkReply>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <utility>

namespace zel::http::internals {
namespace {

using ErrorType = ResponseListener::ErrorType;

constexpr char eTagHeader[] = "ETag";
constexpr char contentTypeHeader[] = "Content-Type";

// The system clock's time, cut to the resolution that the ETag records keep.
etags_caching::RequestTime requestTimeNow()
{
    return std::chrono::time_point_cast<etags_caching::RequestTime::duration>(std::chrono::system_clock::now());
}

// Monotonic time for measuring durations; unlike requestTimeNow it does not follow changes of the
// system clock and is not stored with ETags.
std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        fundamentals::processSteadyClock().now().time_since_epoch())
        .count();
}

// Writes the body to the traffic log if it is JSON. The level test comes first, so masking a large
// body costs nothing while Debug is off. The first JSON Content-Type ends the search, so the body
// is logged at most once.
void logJsonBody(const HttpResponse& response)
{
    if (!environment::isChannelLoggingEnabled(static_cast<int>(logging::Level::Debug))) {
        return;
    }
    for (const auto& [name, value] : response.headers) {
        if (!fundamentals::equalsIgnoreCase(std::string_view(name), std::string_view(contentTypeHeader))
            || !isJsonContentType(value)) {
            continue;
        }
        logging::httpTrafficLogger.debug(
            "[HTTP RESPONSE BODY][ID {}]\n{}", response.requestId, maskedBodyText(response));
        return;
    }
}

// Logs the text and picks the type: a failure while the processor runs is Other, while one after
// it stopped is put down to the pause or abort.
ErrorType responseErrorType(const std::string& exceptionText, bool processorRunning)
{
    logging::httpTrafficLogger.error("An error occurred during request processing. {}", exceptionText);
    return processorRunning ? ErrorType::Other : ErrorType::BrokenDueToPauseOrAbort;
}

// A 304 whose tag was known is answered from the stored body.
void answerFromCache(HttpResponse& response, const etags_caching::ETag& record)
{
    response.body = record.response();
    response.status = HttpStatusCode::Ok;
}

} // namespace

// An empty context without a listener. The delegated constructor builds an ETag record from the
// blank request's URL, which is dropped again here because it belongs to no real request.
RequestContext::RequestContext()
    : RequestContext(HttpRequest(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium), nullptr)
{
    eTag.reset();
}

RequestContext::RequestContext(HttpRequest requestToSend, std::shared_ptr<ResponseListener> responseListener)
    : request(std::move(requestToSend))
    , listener(std::move(responseListener))
{
    urlText = fmt::format("{:u}", request);
    logUrlText = fmt::format("{:uo}", request);
    // Starts with an empty tag and body, so the record carries just the hash of the URL. storeETag
    // needs that hash to save a new tag, and treats the empty tag as none known.
    eTag = etags_caching::ETag(urlText, std::string(), QByteArray(), requestTimeNow());
    response.requestId = request.requestId;
}

RequestContext::RequestContext(RequestContext&& other) noexcept
    : request(std::move(other.request))
    , response(std::move(other.response))
    , listener(std::move(other.listener))
    , error(std::move(other.error))
    , urlText(std::move(other.urlText))
    , logUrlText(std::move(other.logUrlText))
    , eTag(std::move(other.eTag))
    , sendTime(std::move(other.sendTime))
{
    // A moved-from optional may still report a value and a moved-from string has unspecified
    // content, so the source is cleared explicitly and cannot pass for a context with an error, a
    // tag or a send time.
    other.error.reset();
    other.urlText.clear();
    other.logUrlText.clear();
    other.eTag.reset();
    other.sendTime.reset();
}

RequestContext& RequestContext::operator=(RequestContext&& other) noexcept
{
    // Without this test, assigning a context to itself would run the resets below on its own
    // fields and lose the error, URL texts, ETag and send time.
    if (this != &other) {
        request = std::move(other.request);
        response = std::move(other.response);
        listener = std::move(other.listener);
        error = std::move(other.error);
        urlText = std::move(other.urlText);
        logUrlText = std::move(other.logUrlText);
        eTag = std::move(other.eTag);
        sendTime = std::move(other.sendTime);
        other.error.reset();
        other.urlText.clear();
        other.logUrlText.clear();
        other.eTag.reset();
        other.sendTime.reset();
    }
    return *this;
}

RequestContext::~RequestContext() = default;

// Brings both texts in line with the request after its URL changed. The ETag record is left alone
// and keeps the URL hash it was built with.
void RequestContext::updateUrlTexts()
{
    urlText = fmt::format("{:u}", request);
    logUrlText = fmt::format("{:uo}", request);
}

void RequestContext::fillFromReply(const QByteArray& body, const QNetworkReply& reply, bool processorRunning)
{
    const fundamentals::Optional<HttpStatusCode> status = statusCodeFromReply(reply);
    // Without an HTTP status there was no usable answer, so the body is not taken over and the
    // response keeps its earlier status.
    if (status.hasValue()) {
        response.body = body;
        response.status = status;
    }
    // Only transport failures become errors; content, protocol and server errors (200 and
    // above) are HTTP statuses, which the caller judges.
    const int code = static_cast<int>(reply.error());
    // A timeout is Qt code 4 and sets an error; a 404 is Qt code 203, so it sets none and reaches
    // the listener as a status with its body.
    if (code >= 1 && code <= 199) {
        error = determineListenerErrorType(code, processorRunning);
    }
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        response.headers.add(name.toStdString(), value.toStdString());
    }
    if (environment::isChannelLoggingEnabled(static_cast<int>(logging::Level::Information))) {
        logging::httpTrafficLogger.information("Reply:\n{}", response);
    }
    // Has to follow the header loop, because it finds the content type in response.headers.
    logJsonBody(response);
}

void RequestContext::storeETag(const QNetworkReply& /*reply*/, const fundamentals::Optional<std::string>& eTagDbSuffix)
{
    // Caching needs a record with the URL hash, a database suffix, a GET and the request's
    // consent; if one is missing, the response stays as it is.
    if (!eTag.hasValue() || !eTagDbSuffix.hasValue() || request.method != HttpMethod::Get
        || !request.eTagCachingEnabled) {
        return;
    }
    const etags_caching::ETag& record = eTag.value();
    const bool notModified = response.status.hasValue() && response.status.value() == HttpStatusCode::NotModified;
    try {
        if (notModified) {
            // No tag means there is no stored body to answer from, so the 304 itself is left in
            // the response.
            if (record.eTag().empty()) {
                logging::logWarning("Received HTTP 304 (Not Modified) without sending an ETag for request [{}] '{}'.",
                    request.requestId, logUrlText);
                return;
            }
            {
                // The hash, tag and body are written back unchanged with a new time, which marks
                // the entry as recently used. The inner scope closes the database before the
                // response is altered.
                etags_caching::ETagsDb database("Update ETag Timestamp for " + logUrlText, eTagDbSuffix.value());
                sql_fundamentals::DatabaseStream::store(database.session(),
                    etags_caching::ETag(etags_caching::ETag::fromHash, record.requestUrlHash(), record.eTag(),
                        record.response(), requestTimeNow()));
            }
            answerFromCache(response, record);
            return;
        }
        if (!response.status.hasValue()
            || (response.status.value() != HttpStatusCode::Ok && response.status.value() != HttpStatusCode::Accepted)) {
            return;
        }
        const std::string newTag = response.header(eTagHeader);
        if (newTag.empty()) {
            logging::httpTrafficLogger.information(
                "Received no ETag for request [{}] '{}'.", request.requestId, logUrlText);
            return;
        }
        // Keeps the URL hash of the existing record, so the new tag and body are filed under the
        // same request URL.
        const etags_caching::ETag newRecord(
            etags_caching::ETag::fromHash, record.requestUrlHash(), newTag, response.body, requestTimeNow());
        logging::httpTrafficLogger.information("Storing ETag '{}' for request [{}] '{}' ({}).", newTag,
            request.requestId, logUrlText, record.requestUrlHash());
        etags_caching::ETagsDb database(
            "HttpClient::performRequest Store ETag for " + logUrlText, eTagDbSuffix.value());
        sql_fundamentals::DatabaseStream::store(database.session(), newRecord);
    } catch (const sql_fundamentals::GeneralDatabaseError& failure) {
        logging::logWarning(
            "Can't store eTag to database during performRequest. Database access failed. {}", failure.what());
        // The stored body is already in memory, so a failed timestamp update must not leave the
        // caller with a bare 304. After a 200 or 202 nothing needs repair: the response is intact
        // and just the caching is lost.
        if (notModified) {
            answerFromCache(response, record);
        }
    }
}

// The first error wins: if fillFromReply already set one, the exception's type is logged but does
// not replace it. The messages below therefore report the kept error, which can differ from the
// exception's own type.
void RequestContext::recordException(const std::exception& exception, bool processorRunning)
{
    const ErrorType type = responseErrorType(exception.what(), processorRunning);
    if (error.hasValue()) {
        logging::logError("Context error already set. Exception error is {}.", fundamentals::toValueName(type));
    } else {
        error = type;
    }
    const std::int64_t now = steadyNanoseconds();
    const std::int64_t elapsedMilliseconds = (now - (sendTime.hasValue() ? sendTime.value() : 0)) / 1'000'000;
    // An expected interruption is logged as information, a failure of a running processor as an
    // error. For a stopped processor with another error kept, the traffic log entry from
    // responseErrorType has to do.
    if (error.value() == ErrorType::BrokenDueToPauseOrAbort) {
        logging::logInformation(
            "Network exception occurred while aborting/pausing a request (requestId: {}), url: {:uo}, after: {} ms. {}",
            request.requestId, request, elapsedMilliseconds, exception.what());
    } else if (processorRunning) {
        logging::logError(
            "An error occurred, {}, while performing request (requestId: {}) for URL '{:uo}' after {} ms. {}",
            fundamentals::toValueName(error.value()), request.requestId, request, elapsedMilliseconds,
            exception.what());
    }
}

ResponseListener::ErrorType determineListenerErrorType(int networkError, bool processorRunning)
{
    // One Qt error code with the type to report while the processor runs and the type to report
    // once it has stopped.
    struct Row {
        int code;
        ErrorType running;
        ErrorType stopped;
    };
    // Built once; read by every worker.
    static constexpr std::array<Row, 12> table{{
        {QNetworkReply::ConnectionRefusedError, ErrorType::ServerProblemError, ErrorType::ServerProblemError},
        {QNetworkReply::RemoteHostClosedError, ErrorType::BrokenDueToPauseOrAbort, ErrorType::Other},
        {QNetworkReply::HostNotFoundError, ErrorType::HostNotFound, ErrorType::HostNotFound},
        {QNetworkReply::TimeoutError, ErrorType::Timeout, ErrorType::Timeout},
        {QNetworkReply::OperationCanceledError, ErrorType::BrokenDueToPauseOrAbort, ErrorType::BrokenDueToPauseOrAbort},
        {QNetworkReply::SslHandshakeFailedError, ErrorType::ServerProblemError, ErrorType::ServerProblemError},
        {QNetworkReply::TemporaryNetworkFailureError, ErrorType::ConnectionProblemError,
            ErrorType::ConnectionProblemError},
        {QNetworkReply::NetworkSessionFailedError, ErrorType::BrokenDueToPauseOrAbort,
            ErrorType::ConnectionProblemError},
        {QNetworkReply::BackgroundRequestNotAllowedError, ErrorType::Other, ErrorType::Other},
        {QNetworkReply::TooManyRedirectsError, ErrorType::Other, ErrorType::Other},
        {QNetworkReply::InsecureRedirectError, ErrorType::Other, ErrorType::Other},
        {QNetworkReply::UnknownNetworkError, ErrorType::Other, ErrorType::Other},
    }};
    for (const Row& row : table) {
        if (row.code == networkError) {
            return processorRunning ? row.running : row.stopped;
        }
    }
    // fillFromReply passes codes 1 to 199, but the table does not list them all: proxy errors such
    // as 101 end here and are reported as Other.
    logging::logCritical("Failed to find the mapping of a Qt error number {} to a response error type.", networkError);
    return ErrorType::Other;
}

// Meant to be called from a catch block, where it reads the exception being handled; elsewhere it
// classifies with an empty text.
ResponseListener::ErrorType determineResponseErrorType(bool processorRunning)
{
    std::string text;
    // Rethrowing is how the exception's type and text are recovered. The test must come first,
    // since a bare throw with no exception in flight would terminate the program.
    if (std::current_exception()) {
        try {
            throw;
        } catch (const std::exception& exception) {
            text = exception.what();
        } catch (...) {
            // Not a standard exception: it has no text, and is logged and typed without one.
        }
    }
    return responseErrorType(text, processorRunning);
}

} // namespace zel::http::internals
