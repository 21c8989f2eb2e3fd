#include "zel/fundamentals/signals/StopFlag.h"

namespace zel::fundamentals {

void StopFlag::stop()
{
    // Under the lock, so that a waiter that wakes and lets the owner go cannot outrun the call.
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_changed.notify_all();
}

bool StopFlag::waitFor(std::chrono::nanoseconds period) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, period, [this] { return m_stopped.load(); });
}

} // namespace zel::fundamentals
