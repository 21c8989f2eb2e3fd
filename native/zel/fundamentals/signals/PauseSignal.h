#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace zel::fundamentals {

class AbortSignal;

// Set while work should pause; its owner sets and clears it as often as it likes.
class PauseSignal {
public:
    // Any thread, no lock.
    [[nodiscard]] bool isPaused() const noexcept { return m_paused.load(); }
    void setPaused(bool paused) noexcept { m_paused.store(paused); }

private:
    std::atomic<bool> m_paused{false};
};

// The process-wide pause signal, which nothing sets: handed where a wait must never pause.
[[nodiscard]] const PauseSignal& processPauseSignal() noexcept;

// Blocks the calling thread while the pause signal is set and the condition holds, checking
// both before each sleep of the poll interval on the steady clock.
void waitWhenPaused(
    const PauseSignal& pauseSignal, std::chrono::milliseconds pollInterval, const std::function<bool()>& condition);

// Returns once the pause signal is clear or the operation is aborted, polling every 2 seconds.
void waitWhenPaused(const PauseSignal& pauseSignal, const AbortSignal& abortSignal);

} // namespace zel::fundamentals
