#pragma once

// The launcher's periodic work, one pass every 100 ms on the main thread: the access-token
// refresh when it is due, then a pump of every operation executor and a turn of every store SDK.
// Completion callbacks of operations therefore run on the main thread, inside the pass.

#include "zel/fundamentals/clocks/ExpirationTimer.h"
#include "zel/fundamentals/optional/Optional.h"

#include <chrono>
#include <functional>

namespace zel::scheduling {
class OperationExecutor;
}

namespace zel::launcher {

using AccessTokenTimer = fundamentals::ExpirationTimer<std::chrono::seconds>;

// What one pass touches; every part that is absent (a null pointer, an empty function) is
// skipped without a word. Nothing is owned.
struct TickParts {
    // The authenticator's access-token timer, engaged while tokens are held.
    const fundamentals::Optional<AccessTokenTimer>* accessTokenTimer = nullptr;
    // Decides by itself whether a refresh is scheduled.
    std::function<void()> refreshAccessToken;
    scheduling::OperationExecutor* authenticatorExecutor = nullptr;
    scheduling::OperationExecutor* metricsExecutor = nullptr;
    // The internet monitor's due checks and the pump of its checker's executor.
    std::function<void()> internetMonitor;
    scheduling::OperationExecutor* applicationExecutor = nullptr;
    std::function<void()> steamCallbacks;
    std::function<void()> groupStoreProcessing;
    std::function<void()> epicTick;
    scheduling::OperationExecutor* goodieExecutor = nullptr;
};

// One pass, in the order of the fields. A timer that stays expired asks for a refresh on every
// pass; the pass neither resets nor disengages it.
void runTick(const TickParts& parts);

// What going online does with the session, once the remote configuration was fetched.
enum class OnlineTokenAction {
    KeepValidToken,
    RefreshAccessToken,
    SignInWithPersistedToken,
};

// The decision on the access-token timer (elapsed whole seconds on its clock) and whether the
// HTTP client holds a session: a token with time left is kept, one at its last second or a
// session without a timer is refreshed, anything else signs in again.
[[nodiscard]] OnlineTokenAction onlineTokenAction(
    const fundamentals::Optional<AccessTokenTimer>& timer, bool authenticated);

} // namespace zel::launcher
