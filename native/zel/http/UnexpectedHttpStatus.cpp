/*
 * Formats the status into the message of the exception and keeps it as a field.
 */
#include "zel/http/UnexpectedHttpStatus.h"

#include <fmt/format.h>

#include <utility>

namespace zel::http::synchronous_request {
namespace {

std::string composeMessage(const std::string& message, const fundamentals::Optional<HttpStatusCode>& status)
{
    return fmt::format("{} (HTTP {})", message, status);
}

} // namespace

// The base class is initialised first, so the message is composed before the status is moved.
UnexpectedHttpStatus::UnexpectedHttpStatus(
    const std::string& message, fundamentals::Optional<HttpStatusCode>&& statusCode)
    : TracedError(composeMessage(message, statusCode))
    , status(std::move(statusCode))
{
}

} // namespace zel::http::synchronous_request
