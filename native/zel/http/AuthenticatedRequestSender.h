#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/RequestSender.h"

#include <cstdint>
#include <string>

namespace zel::http {

// A request sender that also says who is signed in. HttpClientManager implements it (the metrics
// tests' scripted sender too); the metrics API and the metrics manager use it to put the user and
// the session on their events and headers.
class AuthenticatedRequestSender : public RequestSender {
public:
    [[nodiscard]] virtual std::uint64_t userId() const = 0;
    [[nodiscard]] virtual const fundamentals::Optional<std::string>& sessionId() const = 0;
};

} // namespace zel::http
