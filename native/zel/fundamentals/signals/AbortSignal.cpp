/*
 * Sets the abort flag and its reason under one lock and owns the process-wide signal.
 */
#include "zel/fundamentals/signals/AbortSignal.h"

namespace zel::fundamentals {

AbortReason AbortSignal::reason() const
{
    const std::lock_guard lock(m_mutex);
    return m_reason;
}

void AbortSignal::abort(AbortReason reason)
{
    const std::lock_guard lock(m_mutex);
    // A poller that sees the flag first still waits in reason() for this lock, then reads the new
    // reason.
    m_aborted.exchange(true);
    m_reason = reason;
}

AbortSignal& processAbortSignal()
{
    static AbortSignal signal;
    return signal;
}

} // namespace zel::fundamentals
