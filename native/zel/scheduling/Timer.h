#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/threads/ThreadStart.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace zel::scheduling {

namespace internals {

// A named periodic timer with a thread of its own: the callback runs first after the initial
// delay, then every interval. The callback runs on the timer's thread while that thread holds
// the timer's mutex, so it must not stop its own timer. The thread is started by the deriving
// class, once its object is complete, and stopped by it before its object is taken apart.
// Variant only tells instances apart.
template <typename IntervalDuration, typename DelayDuration, int Variant>
class TimerImplementation {
public:
    TimerImplementation(
        std::string name, IntervalDuration interval, std::function<void()> callback, DelayDuration initialDelay)
        : m_name(std::move(name))
        , m_clock(fundamentals::processSteadyClock())
        , m_interval(interval)
        , m_callback(std::move(callback))
        , m_initialDelay(initialDelay)
        // One interval back, so that the first check always fires.
        , m_lastFiring(m_clock.now() - std::chrono::duration_cast<Duration>(interval))
        , m_start(m_lastFiring + std::chrono::duration_cast<Duration>(interval))
    {
        logging::timerLogger.information("The timer '{}' is starting after a delay of {}ms and firing every {}ms.",
            m_name, toMilliseconds(m_initialDelay), toMilliseconds(m_interval));
    }

    virtual ~TimerImplementation()
    {
        if (m_thread.joinable()) {
            stop();
        }
    }

    TimerImplementation(const TimerImplementation&) = delete;
    TimerImplementation& operator=(const TimerImplementation&) = delete;

    // Ends and joins the thread; a stop during a callback waits for it. Harmless when repeated.
    // Not from the timer's own thread.
    void stop()
    {
        logging::timerLogger.debug("The timer '{}' is preparing to stop.", m_name);
        {
            const std::lock_guard lock(m_mutex);
            m_keepFiring.store(false);
            logging::timerLogger.debug("The timer '{}' is stopping.", m_name);
        }
        m_condition.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
            m_thread = std::thread();
        }
        logging::timerLogger.information("The timer '{}' is stopped.", m_name);
    }

protected:
    // Throws threads::ThreadStartError, named after the timer, when no thread can be made.
    void startThread()
    {
        m_thread = threads::startThread(m_name, [this] { run(); });
    }

    [[nodiscard]] bool hasThread() const noexcept { return m_thread.joinable(); }

    // On the timer's thread, holding the timer's mutex: before every wait, and once when the
    // thread ends.
    virtual void onBeforeWait() { }

private:
    using Clock = std::chrono::steady_clock;
    using Duration = Clock::duration;

    template <typename Rep, typename Period>
    [[nodiscard]] static std::int64_t toMilliseconds(std::chrono::duration<Rep, Period> duration)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }

    [[nodiscard]] std::chrono::milliseconds sinceLastFiring() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_lastFiring);
    }

    // Sleeps for the time, or until stop.
    template <typename Rep, typename Period>
    void waitFor(std::unique_lock<std::mutex>& lock, std::chrono::duration<Rep, Period> time)
    {
        m_condition.wait_for(lock, time, [this] { return !m_keepFiring.load(); });
    }

    // The thread holds the mutex throughout except while waiting, and releases it once, when
    // the lock goes out of scope at the end.
    void run()
    {
        std::unique_lock lock(m_mutex);
        if (delayFirstFiring(lock)) {
            fireUntilStopped(lock);
        }
        logging::timerLogger.debug("The timer '{}' is no longer set to keep firing.", m_name);
        onBeforeWait();
    }

    // False when stopped during the delay.
    bool delayFirstFiring(std::unique_lock<std::mutex>& lock)
    {
        auto elapsed = std::chrono::duration_cast<DelayDuration>(m_clock.now() - m_start);
        while (elapsed < m_initialDelay) {
            if (!m_keepFiring.load()) {
                return false;
            }
            const DelayDuration remaining = m_initialDelay - elapsed;
            logging::timerLogger.debug("The timer '{}' will delay firing for {}ms.", m_name, toMilliseconds(remaining));
            onBeforeWait();
            waitFor(lock, remaining);
            elapsed = std::chrono::duration_cast<DelayDuration>(m_clock.now() - m_start);
            logging::timerLogger.debug("The timer '{}' delayed firing for {}ms.", m_name, toMilliseconds(elapsed));
        }
        return true;
    }

    void fireUntilStopped(std::unique_lock<std::mutex>& lock)
    {
        const auto intervalMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(m_interval);
        while (m_keepFiring.load()) {
            const bool fired = fireIfDue(intervalMilliseconds);
            if (!m_keepFiring.load()) {
                break;
            }
            if (fired) {
                logging::timerLogger.debug(
                    "The timer '{}' had the interval elapse, and will perform a full wait of {}ms.", m_name,
                    intervalMilliseconds.count());
                onBeforeWait();
                waitFor(lock, m_interval);
            } else {
                const auto remaining = std::max(intervalMilliseconds - sinceLastFiring(), std::chrono::milliseconds(1));
                logging::timerLogger.debug(
                    "The timer '{}' did not have the interval elapse, and will perform a wait of {}ms.", m_name,
                    remaining.count());
                onBeforeWait();
                waitFor(lock, remaining);
            }
        }
    }

    bool fireIfDue(std::chrono::milliseconds interval)
    {
        const auto passed = sinceLastFiring();
        if (passed < interval) {
            logging::timerLogger.debug("Not firing Timer '{}' because only {}ms passed.", m_name, passed.count());
            return false;
        }
        m_lastFiring = m_clock.now();
        logging::timerLogger.debug("Firing Timer '{}' after waiting {}ms.", m_name, passed.count());
        try {
            m_callback();
        } catch (const std::exception& error) {
            logging::logError("The timer '{}' had an error. {}", m_name, error.what());
        }
        return true;
    }

    std::string m_name;
    const fundamentals::StdChronoClock<Clock>& m_clock;
    IntervalDuration m_interval;
    std::function<void()> m_callback;
    DelayDuration m_initialDelay;
    // Empty after stop.
    std::thread m_thread;
    // Cleared only under m_mutex, and read by the thread under it before every wait.
    std::atomic<bool> m_keepFiring{true};
    // Held by the thread except while it waits; guards m_lastFiring and the callback's run.
    std::mutex m_mutex;
    std::condition_variable m_condition;
    Clock::time_point m_lastFiring;
    Clock::time_point m_start;
};

} // namespace internals

// The timer as the system builds it: over seconds in the system, over milliseconds in tests.
// Its thread runs from construction until stop or destruction.
template <typename IntervalDuration = std::chrono::seconds, typename DelayDuration = std::chrono::seconds,
    int Variant = 0, typename = void>
class Timer : public internals::TimerImplementation<IntervalDuration, DelayDuration, Variant> {
    using Base = internals::TimerImplementation<IntervalDuration, DelayDuration, Variant>;

public:
    Timer(std::string name, IntervalDuration interval, std::function<void()> callback, DelayDuration initialDelay)
        : Base(std::move(name), interval, std::move(callback), initialDelay)
    {
        this->startThread();
    }

    // Stopped here, while the object is still whole for the thread.
    ~Timer() override
    {
        if (this->hasThread()) {
            this->stop();
        }
    }

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
};

} // namespace zel::scheduling
