// Preloaded into a child (RealFault.h): the program's first raise() faults for real instead, with
// the signal that ZEL_REAL_FAULT_SIGNAL names; later calls are the C library's own. With
// ZEL_REAL_FAULT_THREADS, that many new threads fault at one moment instead. ZEL_REAL_FAULT_MOMENT
// moves that moment: "set-up", where the program first gives SIGILL a handler of its own (which the
// crash handling's set-up does last of the crash signals), the caller waiting for ever; "event-loop",
// once the main thread's event loop runs, which it goes on running.

#include "tests/support/real_fault/Faults.h"
#include "tests/support/real_fault/RealFault.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using Raise = int (*)(int);
using SetAction = int (*)(int, const struct sigaction*, struct sigaction*);

// Found at load time, before anything can fault.
const Raise libraryRaise = reinterpret_cast<Raise>(::dlsym(RTLD_NEXT, "raise"));
const SetAction librarySigaction = reinterpret_cast<SetAction>(::dlsym(RTLD_NEXT, "sigaction"));
std::atomic<bool> faulted{false};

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

// The fault as the variables ask for it: on this thread, or on new ones.
void fault()
{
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

extern "C" int sigaction(int signalNumber, const struct sigaction* action, struct sigaction* previous)
{
    const int result = librarySigaction(signalNumber, action, previous);
    const bool ownHandler = action != nullptr && action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN;
    if (result == 0 && signalNumber == SIGILL && ownHandler && faultsNow("set-up")) {
        faultAndWait();
    }
    return result;
}
