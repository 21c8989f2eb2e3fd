/*
 * Measures a time limit on the clock it is given, with a forced flag that overrides the
 * measurement until a restart.
 */
#include "zel/fundamentals/clocks/ElapsedTimer.h"

namespace zel::fundamentals {

ElapsedTimer::ElapsedTimer(const SteadyClock& clock, std::chrono::milliseconds limit, bool forced)
    : m_forced(forced)
    , m_start(clock.now())
    , m_clock(&clock)
    , m_limit(limit)
{
}

bool ElapsedTimer::hasElapsed() const
{
    // Comes before the zero check, so that a timer without a limit can still be forced.
    if (m_forced) {
        return true;
    }
    if (m_limit == std::chrono::milliseconds::zero()) {
        return false;
    }
    // Rounds down to whole milliseconds: 4.9 ms does not reach a limit of 5.
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - m_start) >= m_limit;
}

void ElapsedTimer::restart()
{
    m_start = m_clock->now();
    m_forced = false;
}

} // namespace zel::fundamentals
