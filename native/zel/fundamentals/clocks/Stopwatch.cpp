/*
 * Adds up laps kept in two parallel lists, where a start without a matching end is the lap still
 * running.
 */
#include "zel/fundamentals/clocks/Stopwatch.h"

#include <chrono>

namespace zel::fundamentals {

Stopwatch::Stopwatch(const SteadyClock& clock) noexcept
    : m_clock(&clock)
{
}

void Stopwatch::start()
{
    // Differing sizes mean a lap is open; it keeps its start and the call does nothing.
    if (!m_lapStarts.empty() && m_lapStarts.size() != m_lapEnds.size()) {
        return;
    }
    m_lapStarts.push_back(m_clock->now());
}

void Stopwatch::restart()
{
    // Both lists are emptied together, because a shared index pairs them.
    m_lapStarts.clear();
    m_lapEnds.clear();
    m_lapStarts.push_back(m_clock->now());
}

std::int64_t Stopwatch::elapsedMilliseconds() const
{
    std::int64_t total = 0;
    for (std::size_t lap = 0; lap < m_lapStarts.size(); ++lap) {
        // An open lap counts up to now. Each lap is rounded down on its own, so two of 1.6 ms
        // total 2, not 3.
        const auto end = lap < m_lapEnds.size() ? m_lapEnds[lap] : m_clock->now();
        total += std::chrono::duration_cast<std::chrono::milliseconds>(end - m_lapStarts[lap]).count();
    }
    return total;
}

} // namespace zel::fundamentals
