#pragma once

// Faults for real, as a bad pointer or a bad jump does: delivered at once whatever the thread's mask,
// and run again after the signal's handler returns.

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace zel::test_support {

[[noreturn]] inline void writeThroughANullPointer()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

[[noreturn]] inline void runAnIllegalInstruction()
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("ud2");
#elif defined(__aarch64__)
    asm volatile("udf #0");
#endif
    std::abort();
}

// SIGILL by an illegal instruction, anything else by a write through a null pointer (SIGSEGV).
[[noreturn]] inline void faultForReal(int signalNumber)
{
    if (signalNumber == SIGILL) {
        runAnIllegalInstruction();
    }
    writeThroughANullPointer();
}

// Each of `threads` callers waits until all have come, then faults: one bad pointer used by several
// threads at one moment. One meeting for each such moment.
class FaultMeeting {
public:
    explicit FaultMeeting(int threads)
        : m_threads(threads)
    {
    }

    [[noreturn]] void faultTogether(int signalNumber)
    {
        m_arrived.fetch_add(1);
        while (m_arrived.load() < m_threads) { }
        faultForReal(signalNumber);
    }

private:
    const int m_threads;
    std::atomic<int> m_arrived{0};
};

} // namespace zel::test_support
