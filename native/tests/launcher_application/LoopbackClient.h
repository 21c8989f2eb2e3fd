#pragma once

// The launcher's real HTTP client manager, trusting the test CA, for controllers that talk to
// the loopback server; and pumping an executor until a condition holds.

#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpClientManager.h"
#include "zel/http/ServiceEndpoint.h"
#include "zel/scheduling/SleepController.h"

#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <stdexcept>

namespace zel::launcher_application::testing {

inline constexpr auto accessToken = "access-token-0123456789abcdef";
inline constexpr std::uint64_t signedInUserId = 4242;

class LoopbackClient {
public:
    LoopbackClient() { http::loadCertificates(test_support::testAuthorityPath()); }

    // The server's TLS listener as a service endpoint.
    [[nodiscard]] http::ServiceEndpoint endpoint() const
    {
        return {http::Scheme::Https, "localhost", server.port(test_support::Listener::Https)};
    }

    void signIn()
    {
        manager.setAsAuthenticated(http::AuthenticationTokens(accessToken, "refresh-token-0123456789", signedInUserId,
            3600, {}, http::AuthenticationTokens::Status::Success));
    }

    test_support::TestHttpServer server;
    scheduling::SleepController sleepController;
    http::HttpClientManager manager{{.clientId = "client",
        .clientSecret = "secret",
        .pauseSignal = fundamentals::processPauseSignal(),
        .sleepController = sleepController,
        .userAgent = std::string("ZELtest/1.0"),
        .refresher = [](http::RequestSender&, const std::string&, std::string_view, std::string_view,
                         const fundamentals::Optional<std::string>&) -> http::AuthenticationTokens {
            throw std::logic_error("no refresh in these tests");
        }}};
};

} // namespace zel::launcher_application::testing
