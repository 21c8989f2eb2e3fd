#pragma once

#include "zel/http/ServiceEndpoint.h"

#include <string_view>

namespace zel::http {

// The https endpoint of a configured service host: a bare name, or a name with ":port" (the
// form the remote configuration's overrides take); port 443 without one. Throws UriError for an
// empty name or a port that is not a number from 1 to 65535.
[[nodiscard]] ServiceEndpoint httpsEndpointOfHost(std::string_view host);

} // namespace zel::http
