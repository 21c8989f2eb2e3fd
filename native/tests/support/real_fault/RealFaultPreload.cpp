// Preloaded into a child (RealFault.h): the program's first raise() faults for real instead, with
// the signal that ZEL_REAL_FAULT_SIGNAL names; later calls are the C library's own. With
// ZEL_REAL_FAULT_THREADS, that many new threads fault at one moment instead. ZEL_REAL_FAULT_MOMENT
// moves that moment: "set-up", where the program first gives SIGILL a handler of its own (which the
// crash handling's set-up does last of the crash signals), the caller waiting for ever; "event-loop",
// once the main thread's event loop runs, which it goes on running. With ZEL_REAL_FAULT_OVERFLOW, a
// stack overflows at that moment instead: the main thread's ("main"), or ("started-thread") that of
// a thread the program started itself, known by the alternate signal stack it gave itself: the
// first from then on to wait in a futex (holding none of the program's locks, as a worker waiting
// for work), or to start, whichever comes first. With ZEL_REAL_FAULT_MAPPED, such a thread stores
// where nothing is mapped instead, and the first write of the crash's line maps that address. With
// ZEL_REAL_FAULT_AS_THE_FIRST_PROCESS_ENDS, process 1's first _exit has another thread fault first.

#include "tests/support/real_fault/Faults.h"
#include "tests/support/real_fault/RealFault.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
using Write = ssize_t (*)(int, const void*, size_t);
using Exit = void (*)(int);
using Fault = void (*)(int);

// Found at load time, before anything can fault.
const Raise libraryRaise = reinterpret_cast<Raise>(::dlsym(RTLD_NEXT, "raise"));
const SetAction librarySigaction = reinterpret_cast<SetAction>(::dlsym(RTLD_NEXT, "sigaction"));
const SetAlternateStack librarySigaltstack = reinterpret_cast<SetAlternateStack>(::dlsym(RTLD_NEXT, "sigaltstack"));
const Write libraryWrite = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
const Exit libraryExit = reinterpret_cast<Exit>(::dlsym(RTLD_NEXT, "_exit"));
std::atomic<bool> faulted{false};

// The threads other than the main one that gave themselves an alternate signal stack.
constexpr int mostStartedThreads = 512;
std::array<std::atomic<pid_t>, mostStartedThreads> startedThreads{};
std::atomic<int> startedThreadCount{0};
// The fault a started thread is asked to make, as a signal's handler; null until one is asked for.
std::atomic<Fault> startedThreadFault{nullptr};
std::atomic<bool> startedThreadFaulted{false};

// Where a store found nothing mapped, for the crash's line to map; 0 while none is to be mapped.
std::atomic<std::uintptr_t> addressToMap{0};
constexpr std::string_view crashLine = "Crash signal invoked, ";
std::atomic<bool> faultedAsTheFirstProcessEnds{false};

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

[[nodiscard]] zel::test_support::MappedFault mappedFault()
{
    const std::string_view name = std::getenv(zel::test_support::realFaultMappedVariable);
    const auto& names = zel::test_support::mappedFaultNames;
    return static_cast<zel::test_support::MappedFault>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Handled on the thread's own stack, below which a frame too large for it reaches.
void storeWhereTheHandlingMaps(int /*signalNumber*/)
{
    const zel::test_support::MappedFault fault = mappedFault();
    const std::uintptr_t address = zel::test_support::addressWithNothingMapped(fault);
    addressToMap = address;
    zel::test_support::storeWhereNothingIsMapped(fault, address);
}

// Sends a started thread that waits in a futex a signal whose handler makes the fault; looks again a
// little later while none does.
void faultOnAStartedThread(Fault fault)
{
    startedThreadFault = fault;
    static int looks = 0;
    const int count = std::min(startedThreadCount.load(), mostStartedThreads);
    for (int index = 0; index < count; ++index) {
        const pid_t thread = startedThreads.at(index).load();
        if (waitsInAFutex(thread) && !startedThreadFaulted.exchange(true)) {
            const int faultSignal = SIGRTMAX - 3;
            struct sigaction action { };
            action.sa_handler = fault;
            sigemptyset(&action.sa_mask);
            (void)librarySigaction(faultSignal, &action, nullptr);
            (void)::syscall(SYS_tgkill, ::getpid(), thread, faultSignal);
            return;
        }
    }
    if (!startedThreadFaulted.load() && ++looks < 1000) {
        QTimer::singleShot(10, [fault] { faultOnAStartedThread(fault); });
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
        faultOnAStartedThread(&overflowHere);
        return;
    }
    if (std::getenv(zel::test_support::realFaultMappedVariable) != nullptr) {
        faultOnAStartedThread(&storeWhereTheHandlingMaps);
        return;
    }
    const int signalNumber = number(zel::test_support::realFaultVariable);
    const int threads = number(zel::test_support::realFaultThreadsVariable);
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
        // A thread that starts once the fault is asked for makes it at once, with the stack it has
        // just been given.
        const Fault fault = startedThreadFault.load();
        if (fault != nullptr && !startedThreadFaulted.exchange(true)) {
            fault(0);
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

// The crash's line: the handling maps where the store found nothing, as its own allocations may.
extern "C" ssize_t write(int descriptor, const void* data, size_t size)
{
    const std::uintptr_t address = addressToMap.load();
    if (address != 0 && ::memmem(data, size, crashLine.data(), crashLine.size()) != nullptr
        && addressToMap.exchange(0) == address && !zel::test_support::mapThePageOf(address)) {
        std::abort();
    }
    return libraryWrite(descriptor, data, size);
}

// As process 1 ends, another thread faults, and this one gives it a second to do so.
extern "C" void _exit(int status)
{
    if (std::getenv(zel::test_support::realFaultAsTheFirstProcessEndsVariable) != nullptr && ::getpid() == 1
        && !faultedAsTheFirstProcessEnds.exchange(true)) {
        std::thread([] {
            const std::string line = std::string(zel::test_support::faultAsTheFirstProcessEndsLine) + "\n";
            (void)libraryWrite(STDERR_FILENO, line.data(), line.size());
            zel::test_support::writeThroughANullPointer();
        }).detach();
        constexpr timespec aSecond{1, 0};
        (void)::nanosleep(&aSecond, nullptr);
    }
    libraryExit(status);
    __builtin_unreachable();
}
