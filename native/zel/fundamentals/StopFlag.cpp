/*
 * Lets threads sleep for a period that a stop request cuts short.
 */
#include "zel/fundamentals/StopFlag.h"

namespace zel::fundamentals {

void StopFlag::stop()
{
    {
        // Without the mutex, a waiter could miss the notification between its check and its sleep.
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

bool StopFlag::waitFor(std::chrono::nanoseconds period) const
{
    std::unique_lock lock(m_mutex);
    // True once stopped, at once if that came before the call; false when the period ends first.
    return m_changed.wait_for(lock, period, [this] { return m_stopped.load(); });
}

} // namespace zel::fundamentals
