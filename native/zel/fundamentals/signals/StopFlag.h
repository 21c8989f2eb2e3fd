#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zel::fundamentals {

// Asks a thread that works in periods to stop. Its wait between two periods ends as soon as the
// stop comes, so that whoever joins the thread waits for no remainder of a period.
class StopFlag {
public:
    StopFlag() = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    // Any thread; never cleared once set.
    void stop();
    [[nodiscard]] bool isStopped() const noexcept { return m_stopped.load(); }
    // Waits for the period or the stop, whichever is first; true when stopped.
    [[nodiscard]] bool waitFor(std::chrono::nanoseconds period) const;

private:
    mutable std::mutex m_mutex; // pairs the flag's change with the wake-up
    mutable std::condition_variable m_changed;
    std::atomic<bool> m_stopped{false};
};

} // namespace zel::fundamentals
