#pragma once

// Faults for real, as a bad pointer or a bad jump does: delivered at once whatever the thread's mask,
// and run again after the signal's handler returns.

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <sys/resource.h>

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

namespace internals {

// Never set: the recursion's only way out, so that it reads as a recursion that may end.
inline volatile bool stopTheRecursion = false;

// Not a tail call, which the compiler could turn into a loop: the frame is read after the call.
[[gnu::noinline]] inline int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (stopTheRecursion) {
        return frame[0];
    }
    return recurse(depth + 1) + frame[0];
}

} // namespace internals

// Recurses without end, as a runaway recursion does, until the thread's stack is used up and the
// guard page below it faults (SIGSEGV): the thread's own stack has no room left for a handler.
[[noreturn]] inline void overflowTheStack()
{
    (void)internals::recurse(0);
    std::abort();
}

// The main thread's stack grows up to the stack limit, which may be none: bounded to 8 MiB first,
// the usual limit, before it overflows.
[[noreturn]] inline void overflowTheMainThreadsStack()
{
    constexpr rlim_t bound = rlim_t{8} << 20U;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur > bound) {
        limit.rlim_cur = bound;
        (void)::setrlimit(RLIMIT_STACK, &limit);
    }
    overflowTheStack();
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
