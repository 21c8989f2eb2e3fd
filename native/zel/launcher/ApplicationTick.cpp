/*
 * Carries out the launcher's periodic pass and decides what going online does with the session.
 * Both functions read the access-token timer without changing it, and neither keeps state between
 * calls. Whoever calls onlineTokenAction has to carry out the action it returns.
 */
#include "zel/launcher/ApplicationTick.h"

#include "zel/logging/Logging.h"
#include "zel/scheduling/OperationExecutor.h"

namespace zel::launcher {
namespace {

void pump(scheduling::OperationExecutor* executor)
{
    if (executor != nullptr) {
        executor->processOperations();
    }
}

void call(const std::function<void()>& step)
{
    if (step) {
        step();
    }
}

} // namespace

// The refresh request comes ahead of the authenticator's executor, so the request is made before
// that executor's turn in the same pass.
void runTick(const TickParts& parts)
{
    if (parts.accessTokenTimer != nullptr && parts.accessTokenTimer->hasValue()
        && parts.accessTokenTimer->value().isExpired()) {
        logging::logDebug("Triggering access token refresh via service calls.");
        call(parts.refreshAccessToken);
    }
    pump(parts.authenticatorExecutor);
    pump(parts.metricsExecutor);
    call(parts.internetMonitor);
    pump(parts.applicationExecutor);
    call(parts.steamCallbacks);
    call(parts.groupStoreProcessing);
    call(parts.epicTick);
    pump(parts.goodieExecutor);
}

// Elapsed time is cut to whole seconds. With an interval of 3600 s and a session, 3599.9 s elapsed
// leaves 1 and keeps the token, 3600.5 s leaves 0 and refreshes, and 3601 s leaves -1 and signs in
// again. A timer without a clock counts as just started.
OnlineTokenAction onlineTokenAction(const fundamentals::Optional<AccessTokenTimer>& timer, bool authenticated)
{
    if (!timer.hasValue()) {
        return authenticated ? OnlineTokenAction::RefreshAccessToken : OnlineTokenAction::SignInWithPersistedToken;
    }
    const AccessTokenTimer& engaged = timer.value();
    const auto elapsed = engaged.clock == nullptr
        ? std::chrono::seconds::zero()
        : std::chrono::duration_cast<std::chrono::seconds>(engaged.clock->now() - engaged.start);
    const auto remaining = engaged.interval - elapsed;
    if (authenticated && remaining > std::chrono::seconds::zero()) {
        logging::logDebug(
            "Omitting refreshing access token, as it is still valid (and token timer is not yet elapsed).");
        return OnlineTokenAction::KeepValidToken;
    }
    if (authenticated && remaining == std::chrono::seconds::zero()) {
        return OnlineTokenAction::RefreshAccessToken;
    }
    return OnlineTokenAction::SignInWithPersistedToken;
}

} // namespace zel::launcher
