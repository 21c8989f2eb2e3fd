/*
 * Builds the exception text for a failed fetch from the request's path and the optional status.
 */
#include "zel/http/ResponseFetcherError.h"

#include <fmt/format.h>

#include <string>

namespace zel::http {
namespace {

std::string composeMessage(const QString& path, const fundamentals::Optional<HttpStatusCode>& status)
{
    // Only the number is printed, so NotFound ends the message with "Error: 404." and a missing
    // status with "Error: .".
    const std::string statusText = status.hasValue() ? fmt::format("{:c}", status.value()) : std::string();
    return fmt::format("Failed performing request '{}'. Error: {}.", path.toStdString(), statusText);
}

} // namespace

ResponseFetcherError::ResponseFetcherError(const QString& path, const fundamentals::Optional<HttpStatusCode>& status)
    : TracedError(composeMessage(path, status))
{
}

} // namespace zel::http
