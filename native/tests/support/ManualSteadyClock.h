#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zel::test_support {

// A steady clock that moves only when told, safe to read, move and sleep on from any thread. Code
// that sleeps until a point of its clock is handed sleepUntil (the sleep lasts until a test has
// moved the clock there) or skipTo (the clock jumps there at once, for sleeps on the test's own
// thread); both record the deadlines asked for.
class ManualSteadyClock : public fundamentals::SteadyClock {
public:
    static constexpr time_point start{std::chrono::hours(1000)};
    // How long a test waits for a sleeper that should be there at once.
    static constexpr std::chrono::seconds safetyLimit{10};

    [[nodiscard]] time_point now() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_now;
    }

    void advance(std::chrono::nanoseconds by)
    {
        const std::lock_guard lock(m_mutex);
        m_now += by;
        m_changed.notify_all();
    }

    void sleepUntil(time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        m_deadlines.push_back(deadline);
        m_sleeping = true;
        while (m_now < deadline) {
            m_seen = m_now;
            m_changed.notify_all();
            m_changed.wait(lock);
        }
        m_sleeping = false;
        m_changed.notify_all();
    }

    void skipTo(time_point deadline)
    {
        const std::lock_guard lock(m_mutex);
        m_deadlines.push_back(deadline);
        m_now = std::max(m_now, deadline);
    }

    [[nodiscard]] std::vector<time_point> deadlines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_deadlines;
    }

    // Waits until a sleeper has looked at the clock's current time and sleeps on; false when none
    // does within the safety limit.
    [[nodiscard]] bool waitForSleeperAtNow()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, safetyLimit, [this] { return m_sleeping && m_seen == m_now; });
    }

    [[nodiscard]] bool sleeping() const
    {
        const std::lock_guard lock(m_mutex);
        return m_sleeping;
    }

private:
    mutable std::mutex m_mutex; // guards every member below
    std::condition_variable m_changed;
    time_point m_now{start};
    time_point m_seen{};
    bool m_sleeping = false;
    std::vector<time_point> m_deadlines;
};

} // namespace zel::test_support
