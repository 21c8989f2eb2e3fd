/*
 * Writes responses as log text: a dump without the body, and the body by itself in masked form,
 * either as it is or on one line.
 */
#include "zel/http/HttpResponse.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/http/internals/ValueMasking.h"

#include <string_view>

namespace zel::http {

HttpResponse::~HttpResponse() = default;

std::string dumpText(const HttpResponse& response)
{
    return fmt::format("[HTTP RESPONSE][ID {id}]\nResponse code: {statusCode} ({size} bytes)\n{headers}\n",
        fmt::arg("id", response.requestId), fmt::arg("statusCode", response.status),
        fmt::arg("size", response.body.size()), fmt::arg("headers", headersText(response.headers)));
}

std::string maskedBodyText(const HttpResponse& response)
{
    if (response.body.isEmpty()) {
        return "[EMPTY]";
    }
    return internals::maskedJsonText(
        std::string_view(response.body.constData(), static_cast<std::size_t>(response.body.size())));
}

std::string maskedBodyLine(const HttpResponse& response)
{
    // Masking comes first because it has to read the body as it arrived; escaping beforehand would
    // turn line breaks between JSON members into text that is no longer JSON.
    return fundamentals::escapeControlCharacters(maskedBodyText(response));
}

} // namespace zel::http
