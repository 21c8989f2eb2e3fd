#include "zel/http/HttpResponse.h"

namespace zel::http {

HttpResponse::~HttpResponse() = default;

std::string dumpText(const HttpResponse& response)
{
    return fmt::format("[HTTP RESPONSE][ID {id}]\nResponse code: {statusCode} ({size} bytes)\n{headers}\n",
        fmt::arg("id", response.requestId), fmt::arg("statusCode", response.status),
        fmt::arg("size", response.body.size()), fmt::arg("headers", headersText(response.headers)));
}

} // namespace zel::http
