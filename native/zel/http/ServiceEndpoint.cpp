#include "zel/http/ServiceEndpoint.h"

namespace zel::http {

std::string toText(const ServiceEndpoint& endpoint)
{
    // The default port is looked up only for an endpoint that carries a port.
    if (endpoint.port.hasValue() && endpoint.port.value() != defaultPort(endpoint.scheme)) {
        return fmt::format("{}://{}:{}", endpoint.scheme, endpoint.host, endpoint.port.value());
    }
    return fmt::format("{}://{}", endpoint.scheme, endpoint.host);
}

} // namespace zel::http
