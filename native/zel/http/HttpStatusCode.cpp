/*
 * Maps numbers to listed HTTP status codes and codes to reason phrases, all through one constant
 * table. entryOf does the lookup by binary search and gives null for a number that is not in the
 * table. Its three callers differ in how they treat that null: toHttpStatusCode and toReasonPhrase
 * throw, while statusCodeFromReply returns an empty optional, since a server may send any number.
 */
#include "zel/http/HttpStatusCode.h"

#include "zel/fundamentals/StrongEnumeration.h"

#include <QtCore/QVariant>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace zel::http {
namespace {

using Code = HttpStatusCode;

// Ascending by code. The phrases are the registered ones except for 203, 207, 300, 418 and 529.
constexpr std::array<std::pair<Code, std::string_view>, 63> reasonPhrases = {{
    {Code::Continue, "Continue"},
    {Code::SwitchingProtocols, "Switching Protocols"},
    {Code::Processing, "Processing"},
    {Code::EarlyHints, "Early Hints"},
    {Code::Ok, "OK"},
    {Code::Created, "Created"},
    {Code::Accepted, "Accepted"},
    {Code::NonAuthoritativeInformation, "Non-authoritative Information"},
    {Code::NoContent, "No Content"},
    {Code::ResetContent, "Reset Content"},
    {Code::PartialContent, "Partial Content"},
    {Code::MultiStatus, "Multi Status"},
    {Code::AlreadyReported, "Already Reported"},
    {Code::ImUsed, "IM Used"},
    {Code::MultipleChoices, "Multiple Choice"},
    {Code::MovedPermanently, "Moved Permanently"},
    {Code::Found, "Found"},
    {Code::SeeOther, "See Other"},
    {Code::NotModified, "Not Modified"},
    {Code::UseProxy, "Use Proxy"},
    {Code::TemporaryRedirect, "Temporary Redirect"},
    {Code::PermanentRedirect, "Permanent Redirect"},
    {Code::BadRequest, "Bad Request"},
    {Code::Unauthorized, "Unauthorized"},
    {Code::PaymentRequired, "Payment Required"},
    {Code::Forbidden, "Forbidden"},
    {Code::NotFound, "Not Found"},
    {Code::MethodNotAllowed, "Method Not Allowed"},
    {Code::NotAcceptable, "Not Acceptable"},
    {Code::ProxyAuthenticationRequired, "Proxy Authentication Required"},
    {Code::RequestTimeout, "Request Timeout"},
    {Code::Conflict, "Conflict"},
    {Code::Gone, "Gone"},
    {Code::LengthRequired, "Length Required"},
    {Code::PreconditionFailed, "Precondition Failed"},
    {Code::PayloadTooLarge, "Payload Too Large"},
    {Code::UriTooLong, "URI Too Long"},
    {Code::UnsupportedMediaType, "Unsupported Media Type"},
    {Code::RangeNotSatisfiable, "Range Not Satisfiable"},
    {Code::ExpectationFailed, "Expectation Failed"},
    {Code::ImATeapot, "I'm A Teapot"},
    {Code::MisdirectedRequest, "Misdirected Request"},
    {Code::UnprocessableEntity, "Unprocessable Entity"},
    {Code::Locked, "Locked"},
    {Code::FailedDependency, "Failed Dependency"},
    {Code::TooEarly, "Too Early"},
    {Code::UpgradeRequired, "Upgrade Required"},
    {Code::PreconditionRequired, "Precondition Required"},
    {Code::TooManyRequests, "Too Many Requests"},
    {Code::RequestHeaderFieldsTooLarge, "Request Header Fields Too Large"},
    {Code::UnavailableForLegalReasons, "Unavailable For Legal Reasons"},
    {Code::InternalServerError, "Internal Server Error"},
    {Code::NotImplemented, "Not Implemented"},
    {Code::BadGateway, "Bad Gateway"},
    {Code::ServiceUnavailable, "Service Unavailable"},
    {Code::GatewayTimeout, "Gateway Timeout"},
    {Code::HttpVersionNotSupported, "HTTP Version Not Supported"},
    {Code::VariantAlsoNegotiates, "Variant Also Negotiates"},
    {Code::InsufficientStorage, "Insufficient Storage"},
    {Code::LoopDetected, "Loop Detected"},
    {Code::NotExtended, "Not Extended"},
    {Code::NetworkAuthenticationRequired, "Network Authentication Required"},
    {Code::SiteIsOverloaded, "Site Is Overloaded"},
}};

// The binary search in entryOf depends on this order, so a misplaced entry stops the build. It
// also catches an array size larger than the number of entries: the spare ones at the end would
// have code 0 and break the order. Two neighbouring entries with the same code would pass, and the
// search would then find the first.
static_assert(std::is_sorted(reasonPhrases.begin(), reasonPhrases.end(),
    [](const auto& left, const auto& right) { return left.first < right.first; }));

// The pointer leads into the constant table, so it stays good for the whole run and nobody frees
// it.
const std::pair<Code, std::string_view>* entryOf(int number)
{
    // Compares as plain integers, so that a number with no enumerator can be looked up without
    // first being cast to the enumeration.
    const auto found = std::lower_bound(reasonPhrases.begin(), reasonPhrases.end(), number,
        [](const auto& entry, int wanted) { return static_cast<int>(entry.first) < wanted; });
    // lower_bound gives the first entry not below the number, which need not be a match: 299 lands
    // on the entry for 300 and is turned down by the comparison, and 600 lands on the end, which
    // must be tested before it is dereferenced.
    return found != reasonPhrases.end() && static_cast<int>(found->first) == number ? &*found : nullptr;
}

} // namespace

HttpStatusCode toHttpStatusCode(int number)
{
    // For callers that expect a listed code; a number from outside that may be unlisted is better
    // looked up without the exception, as statusCodeFromReply does.
    const auto* entry = entryOf(number);
    if (entry == nullptr) {
        throw std::logic_error(fmt::format("Failed to covert '{}' to an HTTP status code.", number));
    }
    return entry->first;
}

fundamentals::Optional<HttpStatusCode> statusCodeFromReply(const QNetworkReply& reply)
{
    // Qt leaves this attribute invalid when the reply carries no HTTP status, for example when the
    // connection failed before an answer came.
    const QVariant attribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool isNumber = false;
    // toInt gives 0 when it cannot convert, so the flag, not the number, tells whether there was a
    // status.
    const int number = attribute.toInt(&isNumber);
    if (!attribute.isValid() || !isNumber) {
        return {};
    }
    const auto* entry = entryOf(number);
    // An unlisted status ends up the same as a missing one, so callers cannot tell the two apart
    // from the result.
    if (entry == nullptr) {
        return {};
    }
    return entry->first;
}

std::string_view toReasonPhrase(HttpStatusCode code)
{
    // The lookup can fail even for an HttpStatusCode, because a cast can give the enumeration a
    // value that no enumerator names.
    const auto* entry = entryOf(static_cast<int>(code));
    if (entry == nullptr) {
        // This call must not return, as the line after the block dereferences the entry.
        fundamentals::throwUnrecognisedConversion("HttpStatusCode", static_cast<int>(code));
    }
    // The view refers to a string literal, so it may be kept for as long as the caller likes.
    return entry->second;
}

} // namespace zel::http
