/*
 * Implements the request's id, its shared abort and pause flags, and its text forms. The
 * constructor draws the id from a process-wide counter, while the flags sit behind a mutex because
 * copies on several threads use the same state. The URL and dump functions build on the formatters
 * of the endpoint, path and query, and the dump adds the headers and body in masked form.
 */
#include "zel/http/HttpRequest.h"

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/http/internals/ValueMasking.h"

#include <atomic>
#include <string_view>

namespace zel::http {
namespace {

// Atomic, so that requests constructed on different threads at once get different ids. fetch_add
// hands out the value before the increment, and copying a request does not draw a new one.
std::atomic<std::uint64_t> nextRequestId{1};

// The body for the dump: JSON (by its content type or its first character) with sensitive
// members shortened, anything else as form fields with sensitive fields shortened.
std::string contentText(const HttpRequest& request)
{
    if (request.body.isEmpty()) {
        return "EMPTY";
    }
    // A view of the request's own bytes, not a copy; the size is passed along because the body may
    // hold zero bytes.
    const std::string_view body(request.body.constData(), static_cast<std::size_t>(request.body.size()));
    // A body of nothing but white space gives npos, which has to be ruled out before the index is
    // used.
    const std::size_t firstCharacter = body.find_first_not_of(" \t\r\n");
    const bool looksLikeJson
        = firstCharacter != std::string_view::npos && (body[firstCharacter] == '{' || body[firstCharacter] == '[');
    // Either sign is enough. The first character finds JSON sent under another content type, as in
    // "  {...}" where index 2 holds the brace; the content type finds JSON that starts otherwise,
    // such as a bare string.
    if (looksLikeJson || internals::isJsonContentType(request.header("Content-Type"))) {
        return internals::maskedJsonText(body);
    }
    return internals::maskedFormFields(body);
}

} // namespace

void HttpRequest::ProcessingState::abort()
{
    const std::lock_guard lock(m_mutex);
    m_aborted = true;
}

bool HttpRequest::ProcessingState::isAborted() const
{
    const std::lock_guard lock(m_mutex);
    return m_aborted;
}

void HttpRequest::ProcessingState::setPaused(bool paused)
{
    const std::lock_guard lock(m_mutex);
    m_paused = paused;
}

bool HttpRequest::ProcessingState::isPaused() const
{
    const std::lock_guard lock(m_mutex);
    return m_paused;
}

bool HttpRequest::ProcessingState::isAbortedOrPaused() const
{
    // One lock for both flags matters: with isAborted() followed by isPaused(), another thread
    // could abort and then unpause a paused request between the two calls, and both would answer
    // false.
    const std::lock_guard lock(m_mutex);
    return m_aborted || m_paused;
}

HttpRequest::HttpRequest(AuthorizationMode authorizationModeOfRequest, Priority priorityOfRequest)
    : authorizationMode(authorizationModeOfRequest)
    , priority(priorityOfRequest)
    , requestId(nextRequestId.fetch_add(1))
{
}

HttpRequest::~HttpRequest() = default;

std::string_view toText(HttpRequest::Priority priority)
{
    switch (priority) {
    case HttpRequest::Priority::Low:
        return "Low";
    case HttpRequest::Priority::Medium:
        return "Medium";
    case HttpRequest::Priority::High:
        return "High";
    }
    fundamentals::throwUnrecognisedConversion("zel::http::HttpRequest::Priority", fundamentals::toUnderlying(priority));
}

std::string_view toText(HttpRequest::QueueType queueType)
{
    switch (queueType) {
    case HttpRequest::QueueType::GameDownload:
        return "GameDownload";
    case HttpRequest::QueueType::Normal:
        return "Normal";
    }
    fundamentals::throwUnrecognisedConversion(
        "zel::http::HttpRequest::QueueType", fundamentals::toUnderlying(queueType));
}

std::string_view toText(HttpRequest::FillResult result)
{
    using FillResult = HttpRequest::FillResult;
    switch (result) {
    case FillResult::NoFiller:
        return "NoFiller";
    case FillResult::Success:
        return "Success";
    case FillResult::NotAuthorizedError:
        return "NotAuthorizedError";
    case FillResult::ServerProblemError:
        return "ServerProblemError";
    case FillResult::ConnectionProblemError:
        return "ConnectionProblemError";
    case FillResult::RetriesCountReached:
        return "RetriesCountReached";
    }
    fundamentals::throwUnrecognisedConversion("zel::http::HttpRequest::FillResult", fundamentals::toUnderlying(result));
}

std::string urlText(const HttpRequest& request)
{
    // The format adds the "/" but no "?", so whatever separates path and query has to come from
    // the query's own formatter.
    return fmt::format("{}/{}{}", request.endpoint, request.path, request.query);
}

std::string maskedUrlText(const HttpRequest& request)
{
    // Differs from urlText only in the "o" form of the query; endpoint and path are written
    // unchanged.
    return fmt::format("{}/{}{:o}", request.endpoint, request.path, request.query);
}

std::string dumpText(const HttpRequest& request)
{
    return fmt::format(
        "[HTTP REQUEST][ID {id}]\nVersion: HTTP {version}\nMethod: {method}\nUrl: {endpoint}/{path}{query:o}\n"
        "{headers}\nContent: {content}\n",
        fmt::arg("id", request.requestId), fmt::arg("version", request.version), fmt::arg("method", request.method),
        fmt::arg("endpoint", request.endpoint), fmt::arg("path", request.path), fmt::arg("query", request.query),
        fmt::arg("headers", headersText(request.headers)), fmt::arg("content", contentText(request)));
}

} // namespace zel::http
