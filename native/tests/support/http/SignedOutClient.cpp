/*
 * Fills the client manager's settings with fixed test credentials, while the sleep controller,
 * pause signal and worker count come from the caller.
 */
#include "tests/support/http/SignedOutClient.h"

#include <stdexcept>
#include <string>

namespace zel::test_support {

http::HttpClientManagerSettings signedOutClientSettings(scheduling::SleepController& sleepController,
    const fundamentals::PauseSignal& pauseSignal, std::uint64_t normalWorkerCount)
{
    return {.clientId = "12345678901234567",
        .clientSecret = "client-secret",
        .pauseSignal = pauseSignal,
        .sleepController = sleepController,
        .normalWorkerCount = normalWorkerCount,
        .userAgent = std::string("ZELtest/1.0"),
        .refresher = [](http::RequestSender&, const std::string&, std::string_view, std::string_view,
                         const fundamentals::Optional<std::string>&) -> http::AuthenticationTokens {
            // A body that only throws would deduce void, hence the return type written out on the
            // lambda.
            throw std::logic_error("no sign-in in this test");
        }};
}

} // namespace zel::test_support
