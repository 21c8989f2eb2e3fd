/*
 * Logs the start of a scope, and its duration when the deferred action held by the timer runs.
 */
#include "zel/fundamentals/clocks/ScopeTimer.h"

#include "zel/logging/NamedLogger.h"

#include <chrono>
#include <cstdint>

namespace zel::fundamentals {

namespace {

NamedDeferredAction reportAtScopeEnd(const std::string& name)
{
    const auto start = std::chrono::steady_clock::now();
    // Captures copies, because the action runs after this function's parameter and local are gone.
    return NamedDeferredAction(name, [name, start] {
        const std::int64_t took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        logging::timerLogger.information("{} took {} milliseconds.", name, took);
    });
}

} // namespace

// The member is initialised before the body runs, so the measured time includes writing the
// "started" line.
ScopeTimer::ScopeTimer(const std::string& name)
    : m_report(reportAtScopeEnd(name))
{
    logging::timerLogger.information("{} started.", name);
}

} // namespace zel::fundamentals
