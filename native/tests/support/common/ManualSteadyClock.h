#pragma once

#include "tests/support/common/Waiting.h"
#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zel::test_support {

// A steady clock that moves only when told, safe to read, move and sleep on from any thread. Code
// that sleeps until a point of its clock is handed sleepUntil (the sleep lasts until a test has
// moved the clock there) or skipTo (the clock jumps there at once, for sleeps on the test's own
// thread); both record the deadlines asked for. It counts the reads at its current time, so that
// a test sees code that looks at the clock once a round go round without it moving.
// When to use it: code that reads or sleeps on the clock from threads of its own; for reads on the
// test's own thread only, FakeSteadyClock is simpler.
class ManualSteadyClock : public fundamentals::SteadyClock {
public:
    static constexpr time_point start{std::chrono::hours(1000)};

    [[nodiscard]] time_point now() const override
    {
        time_point current;
        {
            const std::lock_guard lock(m_mutex);
            ++m_readsAtNow;
            current = m_now;
        }
        m_read.notify_all();
        return current;
    }

    void advance(std::chrono::nanoseconds by)
    {
        const std::lock_guard lock(m_mutex);
        m_now += by;
        m_readsAtNow = 0;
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
        if (deadline > m_now) {
            m_now = deadline;
            m_readsAtNow = 0;
        }
    }

    [[nodiscard]] std::vector<time_point> deadlines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_deadlines;
    }

    // Waits until a sleeper has looked at the clock's current time and sleeps on; false when none
    // does within the wait limit.
    [[nodiscard]] bool waitForSleeperAtNow()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, waitLimit, [this] { return m_sleeping && m_seen == m_now; });
    }

    // Waits until the clock was read that many times since it last moved; false when it was not
    // within the wait limit. Code that reads it once a round has then finished a round (all but
    // the last read) at the current time.
    [[nodiscard]] bool waitForReadsAtNow(int count) const
    {
        std::unique_lock lock(m_mutex);
        return m_read.wait_for(lock, waitLimit, [&] { return m_readsAtNow >= count; });
    }

    [[nodiscard]] bool sleeping() const
    {
        const std::lock_guard lock(m_mutex);
        return m_sleeping;
    }

private:
    mutable std::mutex m_mutex; // guards every member below
    std::condition_variable m_changed;
    // Told of every read, apart from m_changed, so that reads never wake a sleeper.
    mutable std::condition_variable m_read;
    time_point m_now{start};
    mutable int m_readsAtNow = 0;
    time_point m_seen{};
    bool m_sleeping = false;
    std::vector<time_point> m_deadlines;
};

} // namespace zel::test_support
