// Preloaded into a child (RealFault.h): the program's first raise() faults for real instead, with
// the signal that ZEL_REAL_FAULT_SIGNAL names; later calls are the C library's own.

#include "tests/support/real_fault/RealFault.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>

namespace {

using Raise = int (*)(int);

// Found at load time, before anything can fault.
const Raise libraryRaise = reinterpret_cast<Raise>(::dlsym(RTLD_NEXT, "raise"));
std::atomic<bool> faulted{false};

[[noreturn]] void illegalInstruction()
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("ud2");
#elif defined(__aarch64__)
    asm volatile("udf #0");
#endif
    std::abort();
}

[[noreturn]] void invalidAccess()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

} // namespace

extern "C" int raise(int signalNumber)
{
    const char* named = std::getenv(zel::test_support::realFaultVariable);
    if (named == nullptr || faulted.exchange(true)) {
        return libraryRaise(signalNumber);
    }
    // The faulting instruction runs again after the handler returns, with the default action.
    if (std::atoi(named) == SIGILL) {
        illegalInstruction();
    }
    invalidAccess();
}
