/*
 * Decides between the kept token and a new request to the store, which the derived class makes in
 * extract; only a successful request changes the token and its timer.
 */
#include "zel/environment/PlatformTokenExtractor.h"

#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/Logging.h"

namespace zel::environment {

// Starts with an expired timer, so the empty m_cachedToken is not handed out before a first
// success.
PlatformTokenExtractor::PlatformTokenExtractor(const fundamentals::SteadyClock& clock) noexcept
    : m_freshness{true, clock.now(), &clock, std::chrono::seconds::zero()}
{
}

fundamentals::Optional<PlatformTokenExtractor::PlatformToken> PlatformTokenExtractor::token(
    const fundamentals::AbortSignal& abortSignal, bool forceRefresh)
{
    if (!forceRefresh && !m_freshness.isExpired()) {
        // The token itself never reaches the log.
        logging::logDebug("Using cached PlatformToken ({}).", platform().value());
        return m_cachedToken;
    }
    fundamentals::Optional<PlatformToken> extracted = extract(abortSignal);
    if (extracted.hasValue()) {
        // Timed from after the store's answer, so a slow request does not use up the freshness
        // period.
        m_freshness = fundamentals::ExpirationTimer<std::chrono::seconds>::startingNow(*m_freshness.clock, freshness);
        m_cachedToken = extracted.value();
    }
    return extracted;
}

} // namespace zel::environment
