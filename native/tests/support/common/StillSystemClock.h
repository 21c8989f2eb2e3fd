#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>
#include <mutex>

namespace zel::test_support {

// A system clock that stands still until a test moves it; safe to read from any thread.
class StillSystemClock : public fundamentals::SimpleClock<std::chrono::system_clock> {
public:
    [[nodiscard]] time_point now() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_now;
    }

    void advance(std::chrono::seconds by)
    {
        const std::lock_guard lock(m_mutex);
        m_now += by;
    }

private:
    mutable std::mutex m_mutex; // guards m_now
    time_point m_now{std::chrono::hours(24 * 365 * 50)};
};

} // namespace zel::test_support
