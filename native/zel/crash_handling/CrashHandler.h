#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <sys/types.h>

namespace zel::crash_handling {

// The process-wide crash handler: a terminate handler and handlers of the fatal signals that turn
// a crash into a type, a message and an optional stack trace for the program's crash callback.
//
// The rule as built: the first crash of the process (the first thread into a handler) claims the
// handling, and only that crash's thread has crashes handled. A crash of that thread inside its
// handling is not handled again. A handled fault, one the system raised for what the thread ran,
// ends the process with its signal once its handling is through; it never runs on. Once a handled
// crash has returned to its raiser (a raised signal, as the signal test crash, or one another
// process sent with kill), a later crash of that same thread is handled again, with a report of its
// own (a crash while setting up ends the process instead: see beginSetUp). A crash of any other
// thread, during the handling or after, is never handled: see onTerminate. The signals handled are
// handledSignals; the other signals of a fault (SIGFPE, SIGBUS, SIGTRAP, SIGSYS) keep their default
// action, which ends the process at once, without a line, a report or an emergency launch.
class CrashHandler {
public:
    enum class CrashType : std::uint8_t {
        Unknown = 0,
        Exception = 1,
        Signal = 2,
    };

    // Runs on the crashing thread, possibly inside a signal handler or the terminate handler,
    // while the handler's lock is held.
    using Callback = std::function<void(
        CrashType type, const std::string& message, const fundamentals::Optional<std::string>& stackTrace)>;

    // In the order they are installed: SIGABRT's first, so that an abort while the others are being
    // installed is handled as one (in the first process of a process-id namespace, abort's own
    // SIGABRT at its default action does not end it, and its last resort is a SIGSEGV).
    // Their handlers run on the thread's alternate signal stack (error_handling/
    // AlternateSignalStack.h), so that a thread that used its stack up is handled as any other
    // fault; a thread without one (one Qt or the web engine started) ends the process unhandled
    // when it overflows.
    static constexpr std::array<int, 3> handledSignals{SIGABRT, SIGSEGV, SIGILL};
    // Ends the handling of a crash that is overdue: the crash may have come while the allocator,
    // the logger or another lock the callback needs was held, and the callback would wait for it
    // for ever. The process then ends with the handled crash's signal, whichever thread's crash
    // armed the deadline.
    static constexpr int deadlineSignal = SIGALRM;
    // Long enough for the callback's report wait (10 s) and what it does besides on a slow machine.
    static constexpr std::chrono::seconds defaultHandlingBound{30};

    // Made on first use; lives until the process ends.
    [[nodiscard]] static CrashHandler& instance();

    // Gives the calling thread (the main thread) its alternate signal stack, stores the callback,
    // then sets the terminate handler, the signal handlers in turn and the
    // handler of the deadline signal, stopping at the first refusal. Empty on success, else the
    // system's error number of the refusal; handlers set before it stay set. A crash's handling
    // that has not ended `handlingBound` after the crash ends the process with the crash's signal
    // (SIGABRT for a terminate). In the first process of a process-id namespace, which a signal
    // it raises itself does not end, a crash's handling ends the process at once with the exit
    // status 128 + the signal, the status a shell gives for that signal.
    std::error_code install(Callback callback, std::chrono::seconds handlingBound = defaultHandlingBound);
    // Resets every handled signal and the deadline signal (a refusal is logged and the others are
    // still reset), puts the previous terminate handler back and forgets the callback.
    void uninstall();

    // Hands the crash to the callback once; never throws. A crash on the thread that is already
    // running the callback is not handled again.
    void triggerCrashHandling(
        CrashType type, std::string message, fundamentals::Optional<std::string> stackTrace) noexcept;

    // From beginSetUp until endSetUp, while the program sets itself up, the callback does not run:
    // it could call the very code that failed, or wait on a lock or a static that the crashing
    // thread holds. The crash's line goes where the signal's fatal line goes (the log file, once the
    // log set-up has named it, then standard error without blocking), and the process ends with the
    // crash's signal (SIGABRT for a terminate) before the program's other threads can end it
    // otherwise (in the first process of a process-id namespace: at once, with 128 + the signal).
    // Such a crash ends the process at once on whichever thread it comes, and from then on, also
    // after endSetUp, a crash of any thread adds nothing: it waits for that line and ends the
    // process the same way. beginSetUp sets the handled signals' handlers already, so that a crash
    // before install has set them all ends the same way; it gives the main thread its alternate
    // signal stack first. Main thread.
    void beginSetUp() noexcept;
    void endSetUp() noexcept;

    // Only the thread of the process's first crash has its crashes handled, set-up or not. A crash
    // of another thread, while that one is handled (one bad pointer used by two threads) or after,
    // writes its signal's fatal line, waits for that handling to end and then ends the process with
    // the first crash's signal. So the handlers stay set while a crash is handled. A fault the
    // system raised for what its thread ran is never returned to: once its handling is through,
    // its handler ends the process with its signal (the default action back, the signal unblocked
    // and raised), since what the handling mapped may now lie at the faulting address. A signal
    // raised or sent (kill, from this process or another) returns to its raiser with the handler
    // still set.
    static void onTerminate();
    // Writes its fatal line at once with async-signal-safe calls only, then hands the crash on
    // under the deadline. Set with SA_SIGINFO and SA_ONSTACK.
    static void onSignal(int signalNumber, siginfo_t* information, void* context);

    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

private:
    CrashHandler() = default;

    void lock();
    void unlock();

    // A crash while setting up, or after one. Async-signal-safe, as are the ones below.
    [[nodiscard]] bool isSetUpCrash() const noexcept;
    // Whether this thread's crash is the process's first, the one that is handled.
    [[nodiscard]] bool claimFirstCrash(int signalNumber) noexcept;
    [[nodiscard]] bool isFirstCrashThread() const noexcept;
    // Whether this thread runs the callback (or installs or removes the handler) now.
    [[nodiscard]] bool isHandlingOnThisThread() const noexcept;
    // Once the first crash is through (its set-up line written or its handling ended, by another
    // thread), ends the process with that crash's signal; on the first crash's own thread at once.
    [[noreturn]] void endAfterFirstCrash() const noexcept;
    // After a crash's set-up line or handling on its own thread: where it was the first crash, the
    // crashes that wait for it end the process.
    void passCrash(bool firstCrash) noexcept;

    // Guards the callback, the handled type and the previous terminate handler; serialises
    // installing, removing and handling crashes. Not recursive: see m_lockHolder.
    std::mutex m_lock;
    // The thread that holds m_lock, so that a crash inside the callback does not wait for itself.
    std::atomic<std::thread::id> m_lockHolder;
    Callback m_callback;
    // Exception once an exception crash was handled, so that the abort after it is not reported.
    CrashType m_handledCrashType = CrashType::Unknown;
    std::terminate_handler m_previousTerminateHandler = nullptr;
    std::atomic<bool> m_settingUp{false};
    // The system's id of the thread of the process's first crash; 0 until one came.
    std::atomic<pid_t> m_firstCrashThread{0};
    std::atomic<int> m_firstCrashSignal{SIGABRT};
    std::atomic<bool> m_firstCrashWhileSettingUp{false};
    // Its set-up line is written, or its handling has ended.
    std::atomic<bool> m_firstCrashThrough{false};
};

// CrashHandler::uninstall for the way out of a program, which nothing may stop.
void uninstallCrashHandling() noexcept;

// Logs the result of install: a warning with the error, or a debug line on success.
void logInstallResult(const std::error_code& result);

} // namespace zel::crash_handling

// The name for every letter that asks for a text ("n", "d" and within "f"); a number outside the
// enumeration has a text of its own and never throws.
template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::crash_handling::CrashHandler::CrashType> = true;
template <>
inline constexpr bool zel::fundamentals::hasDescriptions<zel::crash_handling::CrashHandler::CrashType> = true;

template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::crash_handling::CrashHandler::CrashType>(
    zel::crash_handling::CrashHandler::CrashType type);
template <>
[[nodiscard]] std::string zel::fundamentals::toDescription<zel::crash_handling::CrashHandler::CrashType>(
    zel::crash_handling::CrashHandler::CrashType type);
