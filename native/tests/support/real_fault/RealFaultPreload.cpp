// Preloaded into a child (RealFault.h): the program's first raise() faults for real instead, with
// the signal that ZEL_REAL_FAULT_SIGNAL names; later calls are the C library's own. With
// ZEL_REAL_FAULT_THREADS, that many new threads fault at one moment instead. ZEL_REAL_FAULT_MOMENT
// moves that moment: "set-up", where the program first gives SIGILL a handler of its own (which the
// crash handling's set-up does last of the crash signals), the caller waiting for ever; "event-loop",
// once the main thread's event loop runs, which it goes on running. With ZEL_REAL_FAULT_OVERFLOW, a
// stack overflows at that moment instead: the main thread's ("main"), or ("started-thread") that of
// a thread the program started itself, known by the alternate signal stack it gave itself: the
// first from then on to wait in a futex (holding none of the program's locks, as a worker waiting
// for work), or to start, whichever comes first.

#include "tests/support/real_fault/Faults.h"
#include "tests/support/real_fault/RealFault.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Raise = int (*)(int);
using SetAction = int (*)(int, const struct sigaction*, struct sigaction*);
using SetAlternateStack = int (*)(const stack_t*, stack_t*);

// Found at load time, before anything can fault.
const Raise libraryRaise = reinterpret_cast<Raise>(::dlsym(RTLD_NEXT, "raise"));
const SetAction librarySigaction = reinterpret_cast<SetAction>(::dlsym(RTLD_NEXT, "sigaction"));
const SetAlternateStack librarySigaltstack = reinterpret_cast<SetAlternateStack>(::dlsym(RTLD_NEXT, "sigaltstack"));
std::atomic<bool> faulted{false};

// The threads other than the main one that gave themselves an alternate signal stack.
constexpr int mostStartedThreads = 512;
std::array<std::atomic<pid_t>, mostStartedThreads> startedThreads{};
std::atomic<int> startedThreadCount{0};
// A started thread's overflow is asked for, and whether one was made.
std::atomic<bool> startedThreadOverflowAsked{false};
std::atomic<bool> startedThreadOverflowed{false};

[[nodiscard]] int number(const char* variable)
{
    const char* value = std::getenv(variable);
    return value == nullptr ? 0 : std::atoi(value);
}

[[nodiscard]] std::string_view moment()
{
    const char* value = std::getenv(zel::test_support::realFaultMomentVariable);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

[[nodiscard]] bool faultsNow(std::string_view at)
{
    return std::getenv(zel::test_support::realFaultVariable) != nullptr && moment() == at && !faulted.exchange(true);
}

[[nodiscard]] bool waitsInAFutex(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return static_cast<bool>(file >> number) && number == SYS_futex;
}

// Handled on the thread's own stack, which the recursion uses up.
void overflowHere(int /*signalNumber*/)
{
    zel::test_support::overflowTheStack();
}

// Sends a started thread that waits in a futex a signal whose handler overflows its stack; looks
// again a little later while none does.
void overflowAStartedThread()
{
    startedThreadOverflowAsked = true;
    static int looks = 0;
    const int count = std::min(startedThreadCount.load(), mostStartedThreads);
    for (int index = 0; index < count; ++index) {
        const pid_t thread = startedThreads.at(index).load();
        if (waitsInAFutex(thread) && !startedThreadOverflowed.exchange(true)) {
            const int overflowSignal = SIGRTMAX - 3;
            struct sigaction action { };
            action.sa_handler = &overflowHere;
            sigemptyset(&action.sa_mask);
            (void)librarySigaction(overflowSignal, &action, nullptr);
            (void)::syscall(SYS_tgkill, ::getpid(), thread, overflowSignal);
            return;
        }
    }
    if (!startedThreadOverflowed.load() && ++looks < 1000) {
        QTimer::singleShot(10, &overflowAStartedThread);
    }
}

// The fault as the variables ask for it: on this thread, or on new ones.
void fault()
{
    const char* overflow = std::getenv(zel::test_support::realFaultOverflowVariable);
    if (overflow != nullptr && std::string_view(overflow) == "main") {
        zel::test_support::overflowTheMainThreadsStack();
    }
    if (overflow != nullptr) {
        overflowAStartedThread();
        return;
    }
    const int signalNumber = number(zel::test_support::realFaultVariable);
    const int threads = number(zel::test_support::realFaultThreadsVariable);
    // The faulting instruction runs again after the handler returns, with the default action.
    if (threads < 2) {
        zel::test_support::faultForReal(signalNumber);
    }
    static zel::test_support::FaultMeeting meeting(threads);
    for (int index = 0; index < threads; ++index) {
        std::thread([signalNumber] { meeting.faultTogether(signalNumber); }).detach();
    }
}

[[noreturn]] void faultAndWait()
{
    fault();
    for (;;) {
        ::pause();
    }
}

// From the application object's constructor: the fault waits for the event loop.
void faultOnceTheEventLoopRuns()
{
    if (QCoreApplication::instance() != nullptr && faultsNow("event-loop")) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &fault, Qt::QueuedConnection);
    }
}

const bool registered = [] {
    qAddPreRoutine(&faultOnceTheEventLoopRuns);
    return true;
}();

} // namespace

extern "C" int raise(int signalNumber)
{
    if (!faultsNow({})) {
        return libraryRaise(signalNumber);
    }
    faultAndWait();
}

extern "C" int sigaltstack(const stack_t* stack, stack_t* previous)
{
    const int result = librarySigaltstack(stack, previous);
    if (result == 0 && stack != nullptr && (stack->ss_flags & SS_DISABLE) == 0 && ::gettid() != ::getpid()) {
        const int index = startedThreadCount.fetch_add(1);
        if (index < mostStartedThreads) {
            startedThreads.at(index) = ::gettid();
        }
        // A thread that starts once the overflow is asked for overflows at once, with the stack
        // it has just been given.
        if (startedThreadOverflowAsked.load() && !startedThreadOverflowed.exchange(true)) {
            zel::test_support::overflowTheStack();
        }
    }
    return result;
}

extern "C" int sigaction(int signalNumber, const struct sigaction* action, struct sigaction* previous)
{
    const int result = librarySigaction(signalNumber, action, previous);
    const bool ownHandler = action != nullptr && action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN;
    if (result == 0 && signalNumber == SIGILL && ownHandler && faultsNow("set-up")) {
        faultAndWait();
    }
    return result;
}
