#pragma once

#include "zel/http/HttpClientManager.h"

#include <cstdint>

namespace zel::test_support {

// The HTTP client manager of a test that never signs in: test credentials and User-Agent, and a
// token refresher that throws, so that a refresh the test did not expect fails it.
[[nodiscard]] http::HttpClientManagerSettings signedOutClientSettings(scheduling::SleepController& sleepController,
    const fundamentals::PauseSignal& pauseSignal, std::uint64_t normalWorkerCount = 1);

} // namespace zel::test_support
