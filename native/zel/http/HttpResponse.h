#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpMessage.h"
#include "zel/http/HttpStatusCode.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace zel::http {

// The answer to one request, filled by the client as the reply arrives.
class HttpResponse : public HttpMessage {
public:
    HttpResponse() = default;
    HttpResponse(const HttpResponse&) = default;
    HttpResponse& operator=(const HttpResponse&) = default;
    HttpResponse(HttpResponse&&) noexcept = default;
    HttpResponse& operator=(HttpResponse&&) noexcept = default;
    ~HttpResponse() override;

    // Empty when the reply had no status or one that is not listed.
    fundamentals::Optional<HttpStatusCode> status;
    // The id of the request this answers.
    std::uint64_t requestId = 0;
};

// The traffic-log dump: id, status ("<NULL>" when absent), body size in bytes and headers; the
// body itself is not written.
[[nodiscard]] std::string dumpText(const HttpResponse& response);
// The body for a log line, masked as the traffic log masks it: a JSON body with the values of
// its sensitive members shortened, any other body shortened whole; "[EMPTY]" for no body.
[[nodiscard]] std::string maskedBodyText(const HttpResponse& response);
// The masked body on one line, for a line of the default log: its control characters escaped, so
// that no body of an answer can start a log line of its own.
[[nodiscard]] std::string maskedBodyLine(const HttpResponse& response);

} // namespace zel::http

template <>
struct fmt::formatter<zel::http::HttpResponse> {
    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin())
    {
        if (context.begin() != context.end() && *context.begin() != '}') {
            throw fmt::format_error("invalid format specifier");
        }
        return context.begin();
    }

    template <typename FormatContext>
    auto format(const zel::http::HttpResponse& response, FormatContext& context) const -> decltype(context.out())
    {
        const std::string text = zel::http::dumpText(response);
        return std::copy(text.begin(), text.end(), context.out());
    }
};
