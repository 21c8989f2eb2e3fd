#pragma once

#include "zel/fundamentals/signals/AbortReason.h"

#include <atomic>
#include <mutex>

namespace zel::fundamentals {

// Handed to a long-running task so that it can notice that its operation was aborted. The task
// polls isAborted from its own thread; the executor's thread aborts.
class AbortSignal {
public:
    AbortSignal() = default;
    AbortSignal(const AbortSignal&) = delete;
    AbortSignal& operator=(const AbortSignal&) = delete;

    // Any thread, no lock.
    [[nodiscard]] bool isAborted() const noexcept { return m_aborted.load(); }
    // None until aborted; a later abort overwrites the reason.
    [[nodiscard]] AbortReason reason() const;

    // Never cleared once set.
    void abort(AbortReason reason);

private:
    // Guards changes of the flag and the reason, so that they change together.
    mutable std::mutex m_mutex;
    std::atomic<bool> m_aborted{false};
    AbortReason m_reason = AbortReason::None;
};

// The updater's one abort signal, raised from any thread to stop its digests and blocking requests.
[[nodiscard]] AbortSignal& processAbortSignal();

} // namespace zel::fundamentals
