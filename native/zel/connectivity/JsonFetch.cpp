#include "zel/connectivity/JsonFetch.h"

#include "zel/fundamentals/AbortSignal.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"

#include <charconv>

namespace zel::connectivity {

http::ServiceEndpoint httpsEndpoint(const std::string& host)
{
    http::ServiceEndpoint endpoint;
    endpoint.scheme = http::Scheme::Https;
    endpoint.host = host;
    endpoint.port = std::uint16_t{443};
    if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        std::uint16_t port = 0;
        const char* first = host.data() + colon + 1;
        const char* last = host.data() + host.size();
        const auto [end, error] = std::from_chars(first, last, port);
        if (error == std::errc() && end == last && port != 0) {
            endpoint.host = host.substr(0, colon);
            endpoint.port = port;
        }
    }
    return endpoint;
}

fundamentals::Optional<Poco::JSON::Object> fetchJsonObject(const http::HttpRequest& request,
    http::RequestSender& sender, const fundamentals::AbortSignal& abortSignal,
    http::synchronous_request::RetryMode retryMode)
{
    http::HttpRequest sent = request;
    http::HttpResponse response;
    const auto state = http::synchronous_request::perform(
        sender, sent, response, fundamentals::toUnderlying(retryMode), abortSignal);
    if (state != http::synchronous_request::RequestState::Succeeded || !response.status.hasValue()) {
        return {};
    }
    const int status = fundamentals::toUnderlying(response.status.value());
    if (status < 200 || status > 299) {
        return {};
    }
    auto document = json::parseObject(response.body);
    if (!document.hasValue()) {
        logging::logWarning("Could not deserialize vessa config json file from '{:uo}'. Response code '{}', file "
                            "contents: {}",
            sent, status, response.body.toStdString());
    }
    return document;
}

} // namespace zel::connectivity
