#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include "platform/epic_sdk/EpicSdk.h"

#include <mutex>

namespace zel::epic_sdk {

// One login attempt, shared by the thread that waits for it and the completion that the SDK
// holds, so that a completion arriving after the wait gave up writes into a live object.
struct LoginWaitState {
    std::mutex mutex; // guards every member below
    // The SDK's result code, set once by the completion.
    fundamentals::Optional<int> result;
    ::platform::epic_sdk::EpicAccountId accountId = 0;
};

} // namespace zel::epic_sdk
