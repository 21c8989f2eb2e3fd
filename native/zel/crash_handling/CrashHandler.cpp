#include "zel/crash_handling/CrashHandler.h"

#include "zel/crash_handling/CrashQtMessages.h"
#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/ProgramSignals.h"
#include "zel/logging/CrashLogging.h"
#include "zel/logging/Logging.h"
#include "zel/logging/SignalSafeLines.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace zel::crash_handling {

namespace {

constexpr std::string_view signalMessagePrefix = "Signal: ";
constexpr std::string_view setUpCrashIntro
    = "The program stopped while it was starting, before a crash report could be sent. ";
// Not blocked while it runs, so that a crash inside the handling reaches it. Not one-shot: a crash
// of another thread while one is handled must find the handler too, not the default action that
// would end the process in the middle of the handling. A fault's handler ends the process itself
// once its handling is through. On the thread's alternate signal stack, so that a thread whose own
// stack is used up has its overflow handled too; with the signal's information, which tells a fault
// of the thread from a signal sent to it.
constexpr int crashSignalFlags = SA_NODEFER | SA_ONSTACK | SA_SIGINFO;

// Both programs unblock these first thing, whatever mask they were started with.
[[nodiscard]] constexpr bool unblockedByThePrograms(int signalNumber)
{
    return std::ranges::find(fundamentals::programSignals, signalNumber) != fundamentals::programSignals.end();
}
static_assert(std::ranges::all_of(CrashHandler::handledSignals, unblockedByThePrograms)
    && unblockedByThePrograms(CrashHandler::deadlineSignal));

// Crashes being handled now, nested on one thread or on several: the first arms the deadline, the
// last one to end disarms it.
std::atomic<int> g_crashesInHandling{0};
// What the process ends with when the deadline passes: the handled crash's signal, which the
// handling thread sets as it hands its crash on; until then the signal of the crash that armed the
// deadline, which may lose the handling to another thread's crash. 0 while nothing is handled.
std::atomic<int> g_deadlineEndSignal{0};
std::atomic<unsigned> g_handlingBoundSeconds{static_cast<unsigned>(CrashHandler::defaultHandlingBound.count())};
std::atomic<bool> g_overdueLineWritten{false};

[[nodiscard]] std::string signalMessage(int signalNumber)
{
    return fmt::format("{}{}", signalMessagePrefix, signalNumber);
}

// Allocates nothing and takes no lock.
void writeCrashSignalLine(int signalNumber) noexcept
{
    logging::FixedText line;
    line << "Crash signal invoked, " << signalNumber << ".";
    logging::writeFatalLineSignalSafely(line.text());
}

using CrashSignalHandler = void (*)(int, siginfo_t*, void*);

[[nodiscard]] int setCrashSignalHandler(int signalNumber, CrashSignalHandler handler) noexcept
{
    struct sigaction action { };
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = crashSignalFlags;
    return sigaction(signalNumber, &action, nullptr);
}

[[nodiscard]] int setSignalHandler(int signalNumber, void (*handler)(int), int flags) noexcept
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return sigaction(signalNumber, &action, nullptr);
}

void setSignalBlocked(int signalNumber, bool blocked) noexcept
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    (void)pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// The first process of a process-id namespace (as a container starts a program) is not ended by a
// signal it raises itself while the signal's action is the default: neither the raise after its
// handling nor abort's would end it, and abort's last resort would be a second crash.
[[nodiscard]] bool isFirstProcessOfANamespace() noexcept
{
    return ::getpid() == 1;
}

// With the signal's default action, which ends the process as the crash would have; the first
// process of a namespace at once with the status a shell gives for the signal, its handler still
// set: with the default action back, another thread's fault meanwhile would end it by the signal.
[[noreturn]] void endWithSignal(int signalNumber) noexcept
{
    if (!isFirstProcessOfANamespace()) {
        (void)setSignalHandler(signalNumber, SIG_DFL, 0);
        setSignalBlocked(signalNumber, false);
        (void)::raise(signalNumber);
    }
    ::_exit(128 + signalNumber);
}

void endHereAsFirstProcess(int signalNumber) noexcept
{
    if (isFirstProcessOfANamespace()) {
        endWithSignal(signalNumber);
    }
}

// Raised by the system for what this thread ran (a bad address, an illegal instruction): the
// signal's information has a positive code, where kill, tgkill, raise and sigqueue give zero or
// less.
[[nodiscard]] bool isFaultOfThisThread(const siginfo_t* information) noexcept
{
    return information != nullptr && information->si_code > 0;
}

// On any thread, while a crash's handling waits for something that may never come.
void onHandlingDeadline(int /*signalNumber*/)
{
    if (g_crashesInHandling.load() == 0) {
        return;
    }
    if (!g_overdueLineWritten.exchange(true)) {
        // Should the line's write block (a full pipe), the next deadline signal ends the process.
        ::alarm(1);
        logging::FixedText line;
        line << "The crash handling did not end within " << static_cast<std::int64_t>(g_handlingBoundSeconds.load())
             << " s; the process ends.";
        logging::writeFatalLineSignalSafely(line.text());
    }
    const int endSignal = g_deadlineEndSignal.load();
    endWithSignal(endSignal != 0 ? endSignal : SIGABRT);
}

// The crash whose handling this thread is about to run, unless it came inside that handling.
void handleUnderTheDeadline(int signalNumber, bool insideTheHandling) noexcept
{
    if (!insideTheHandling) {
        g_deadlineEndSignal = signalNumber;
    }
}

// Arms the deadline for the first crash being handled; the last one disarms it on its way out.
// Meanwhile the log writes so that standard error cannot hold the handling up. Async-signal-safe.
class HandlingDeadline {
public:
    explicit HandlingDeadline(int endSignal) noexcept
    {
        logging::enterCrashLogging();
        if (g_crashesInHandling.fetch_add(1) == 0) {
            // Unless the handling thread has said already.
            int none = 0;
            (void)g_deadlineEndSignal.compare_exchange_strong(none, endSignal);
            // This thread at least takes the deadline signal, whatever the others block.
            setSignalBlocked(CrashHandler::deadlineSignal, false);
            ::alarm(g_handlingBoundSeconds.load());
        }
    }
    ~HandlingDeadline()
    {
        if (g_crashesInHandling.fetch_sub(1) == 1) {
            ::alarm(0);
            g_deadlineEndSignal = 0;
        }
        logging::leaveCrashLogging();
    }
    HandlingDeadline(const HandlingDeadline&) = delete;
    HandlingDeadline& operator=(const HandlingDeadline&) = delete;
};

// The text of the exception being handled, for a crash while setting up.
[[nodiscard]] std::string currentExceptionText() noexcept
{
    try {
        const std::exception_ptr current = std::current_exception();
        if (!current) {
            return "No current exception to handle.";
        }
        std::rethrow_exception(current);
    } catch (const error_handling::TracedError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Non-standard type.";
    }
}

[[nodiscard]] fundamentals::Optional<std::string> stackTraceOf(const error_handling::TracedError& error) noexcept
{
    try {
        return fundamentals::Optional<std::string>(error.stackTrace());
    } catch (...) {
        return {};
    }
}

// Formats the line (which allocates) and writes it as the signal's fatal line goes, without a lock,
// the logging functions or a static of the program: what may have failed while the program was
// setting itself up. Nothing is written when formatting fails.
void writeSetUpCrash(CrashHandler::CrashType type, const std::string& message,
    const fundamentals::Optional<std::string>& stackTrace) noexcept
{
    try {
        std::string text = fmt::format("{}{:n}: {}", setUpCrashIntro, type, message);
        if (stackTrace.hasValue() && !stackTrace.value().empty()) {
            text += '\n';
            text += stackTrace.value();
            if (text.ends_with('\n')) {
                text.pop_back();
            }
        }
        logging::writeFatalLineSignalSafely(text);
    } catch (...) {
        // Out of memory while formatting: the process ends all the same.
    }
}

} // namespace

CrashHandler& CrashHandler::instance()
{
    // Never destroyed: a crash may come while the static objects are being destroyed.
    static CrashHandler* const handler = new CrashHandler();
    return *handler;
}

void CrashHandler::lock()
{
    m_lock.lock();
    m_lockHolder = std::this_thread::get_id();
}

void CrashHandler::unlock()
{
    m_lockHolder = std::thread::id();
    m_lock.unlock();
}

std::error_code CrashHandler::install(Callback callback, std::chrono::seconds handlingBound)
{
    (void)error_handling::giveThisThreadAnAlternateSignalStack();
    lock();
    g_handlingBoundSeconds = static_cast<unsigned>(std::max<std::chrono::seconds::rep>(handlingBound.count(), 1));
    m_callback = std::move(callback);
    const std::terminate_handler previous = std::set_terminate(&CrashHandler::onTerminate);
    if (previous != &CrashHandler::onTerminate) {
        m_previousTerminateHandler = previous;
    }
    std::error_code result;
    for (const int signalNumber : handledSignals) {
        if (setCrashSignalHandler(signalNumber, &CrashHandler::onSignal) != 0) {
            result = std::error_code(errno, std::generic_category());
            break;
        }
    }
    // Not blocked while it runs, so that a second one ends a deadline handler whose line blocks.
    if (!result && setSignalHandler(deadlineSignal, &onHandlingDeadline, SA_NODEFER | SA_ONSTACK) != 0) {
        result = std::error_code(errno, std::generic_category());
    }
    routeQtMessagesWhileCrashing();
    unlock();
    return result;
}

void CrashHandler::uninstall()
{
    lock();
    logging::logTrace("Uninstalling crash handler.");
    for (const int signalNumber : {handledSignals[0], handledSignals[1], handledSignals[2], deadlineSignal}) {
        if (setSignalHandler(signalNumber, SIG_DFL, 0) != 0) {
            const std::error_code error(errno, std::generic_category());
            logging::logError("Failed to uninstall signal {} in the crash signal handler, {}.", signalNumber,
                fmt::format("{} ({})", error.message(), error.value()));
        }
    }
    std::set_terminate(m_previousTerminateHandler);
    restoreQtMessages();
    m_callback = nullptr;
    unlock();
    logging::logTrace("Finished uninstalling the crash handler.");
}

void CrashHandler::beginSetUp() noexcept
{
    m_settingUp = true;
    (void)error_handling::giveThisThreadAnAlternateSignalStack();
    // Until install sets them again: a crash before or during it ends as any crash while setting
    // up. The first process of a process-id namespace is not ended by abort's SIGABRT at its
    // default action; abort's last resort would be a SIGSEGV.
    for (const int signalNumber : handledSignals) {
        (void)setCrashSignalHandler(signalNumber, &CrashHandler::onSignal);
    }
}

void CrashHandler::endSetUp() noexcept
{
    m_settingUp = false;
}

bool CrashHandler::isSetUpCrash() const noexcept
{
    return m_settingUp.load() || m_firstCrashWhileSettingUp.load();
}

bool CrashHandler::claimFirstCrash(int signalNumber) noexcept
{
    pid_t none = 0;
    if (!m_firstCrashThread.compare_exchange_strong(none, ::gettid())) {
        return false;
    }
    m_firstCrashSignal = signalNumber;
    m_firstCrashWhileSettingUp = m_settingUp.load();
    return true;
}

bool CrashHandler::isHandlingOnThisThread() const noexcept
{
    return m_lockHolder.load() == std::this_thread::get_id();
}

bool CrashHandler::isFirstCrashThread() const noexcept
{
    return m_firstCrashThread.load() == ::gettid();
}

void CrashHandler::endAfterFirstCrash() const noexcept
{
    // A crash inside the first one's own handling cannot wait for it. Past the deadline the
    // deadline signal ends the wait.
    constexpr timespec pause{0, 1'000'000};
    while (!m_firstCrashThrough.load() && !isFirstCrashThread()) {
        (void)::nanosleep(&pause, nullptr);
    }
    endWithSignal(m_firstCrashSignal.load());
}

void CrashHandler::passCrash(bool firstCrash) noexcept
{
    // Only the first crash's own end lets the crashes waiting beside it end the process: a crash
    // nested in its handling ends before the handling does.
    if (firstCrash) {
        m_firstCrashThrough = true;
    }
}

void CrashHandler::triggerCrashHandling(
    CrashType type, std::string message, fundamentals::Optional<std::string> stackTrace) noexcept
{
    if (isSetUpCrash()) {
        // A crash handed on while setting up is an exception's or a terminate's.
        const bool first = claimFirstCrash(SIGABRT);
        if (first) {
            writeSetUpCrash(type, message, stackTrace);
        }
        passCrash(first);
        return;
    }
    // A crash inside the callback on its own thread: the lock is not recursive, and handling it
    // again could only crash again.
    if (isHandlingOnThisThread()) {
        return;
    }
    lock();
    try {
        if (!m_callback) {
            logging::logWarning("Triggering crash handling invoked, but no handler present!");
        } else if (type == CrashType::Signal && m_handledCrashType == CrashType::Exception
            && message == signalMessage(SIGABRT)) {
            // The abort that follows a handled exception crash: one crash, one report.
            logging::logDebug("Ignoring the crash signal since it's the exception crash that was already handled.");
        } else {
            if (type == CrashType::Exception) {
                m_handledCrashType = CrashType::Exception;
            }
            m_callback(type, message, stackTrace);
        }
    } catch (const std::exception& exception) {
        logging::logFatal("An exception occurred during crash handling: {}", exception.what());
    } catch (...) {
        logging::logFatal("An unknown exception occurred during crash handling.");
    }
    unlock();
}

void CrashHandler::onTerminate()
{
    // The abort that follows a terminate ends the process with SIGABRT.
    const HandlingDeadline deadline(SIGABRT);
    CrashHandler& handler = instance();
    const bool first = handler.claimFirstCrash(SIGABRT);
    if (!first && !handler.isFirstCrashThread()) {
        // Without a line of its own: it would need the logger and the allocator, which the crash
        // being handled may hold.
        handler.endAfterFirstCrash();
    }
    if (handler.isSetUpCrash()) {
        // The logging functions may be what failed.
        if (first) {
            writeSetUpCrash(CrashType::Exception, currentExceptionText(), {});
        }
        handler.passCrash(first);
        // At once: abort's SIGABRT could come after endSetUp and be handled as any crash.
        handler.endAfterFirstCrash();
    }
    handleUnderTheDeadline(SIGABRT, handler.isHandlingOnThisThread());
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        logging::logFatal("An unspecified current exception caused the crash.");
        handler.triggerCrashHandling(CrashType::Unknown, "No current exception to handle.", {});
        handler.passCrash(first);
        endHereAsFirstProcess(SIGABRT);
        return;
    }
    try {
        std::rethrow_exception(current);
    } catch (const error_handling::TracedError& error) {
        logging::logFatal("An exception caused the crash. {}", error.what());
        handler.triggerCrashHandling(CrashType::Exception, error.message(), stackTraceOf(error));
    } catch (const std::exception& exception) {
        logging::logFatal("An unexpected standard exception caused the crash. {}", exception.what());
        handler.triggerCrashHandling(CrashType::Exception, exception.what(), {});
    } catch (...) {
        logging::logFatal("An unexpected and unknown exception caused the crash.");
        handler.triggerCrashHandling(CrashType::Exception, "Non-standard type.", {});
    }
    handler.passCrash(first);
    // Else the abort that follows a terminate ends the process.
    endHereAsFirstProcess(SIGABRT);
}

void CrashHandler::onSignal(int signalNumber, siginfo_t* information, void* /*context*/)
{
    // Armed before anything that could block, even the first line's write to a full pipe.
    const HandlingDeadline deadline(signalNumber);
    CrashHandler& handler = instance();
    const bool first = handler.claimFirstCrash(signalNumber);
    if (!first && !handler.isFirstCrashThread()) {
        // Its line tells that it came, unless the first crash's set-up line is to be the only one.
        if (!handler.isSetUpCrash()) {
            writeCrashSignalLine(signalNumber);
        }
        handler.endAfterFirstCrash();
    }
    // The crash may have come inside the allocator or the logger, with their locks held: what is
    // written first allocates nothing and takes no lock.
    if (handler.isSetUpCrash()) {
        // While setting up, the logging functions may be what failed. Returning could let the
        // program's other threads carry on and end it with a status of their own.
        if (first) {
            logging::FixedText text;
            // The message alone says it was a signal: "Signal: 11".
            text << setUpCrashIntro << signalMessagePrefix << signalNumber;
            logging::writeFatalLineSignalSafely(text.text());
        }
        handler.passCrash(first);
        handler.endAfterFirstCrash();
    }
    writeCrashSignalLine(signalNumber);
    handleUnderTheDeadline(signalNumber, handler.isHandlingOnThisThread());
    handler.triggerCrashHandling(CrashType::Signal, signalMessage(signalNumber), {});
    handler.passCrash(first);
    // A fault the system raised on this thread is never returned to: the handling allocates and
    // starts work, and what it mapped may now lie at the faulting address, so that the instruction
    // would succeed when run again and the program run on after its crash was reported.
    if (isFaultOfThisThread(information)) {
        endWithSignal(signalNumber);
    }
    endHereAsFirstProcess(signalNumber);
    // A signal raised or sent (by this process or another) returns to its raiser and leaves the
    // handler set: another thread's fault meanwhile still finds it, and waits for the handling
    // rather than end the process in its middle.
}

void uninstallCrashHandling() noexcept
{
    try {
        CrashHandler::instance().uninstall();
    } catch (...) {
        // Only logging can throw here, on the way out of the process.
    }
}

void logInstallResult(const std::error_code& result)
{
    if (result) {
        logging::logWarning(
            "Failure installing crash handler, {}.", fmt::format("{} ({})", result.message(), result.value()));
    } else {
        logging::logDebug("Successfully installed crash handler.");
    }
}

} // namespace zel::crash_handling

template <>
std::string zel::fundamentals::toValueName<zel::crash_handling::CrashHandler::CrashType>(
    zel::crash_handling::CrashHandler::CrashType type)
{
    using CrashType = zel::crash_handling::CrashHandler::CrashType;
    switch (type) {
    case CrashType::Unknown:
        return "Unknown";
    case CrashType::Exception:
        return "Exception";
    case CrashType::Signal:
        return "Signal";
    }
    return fmt::format(
        "Unrecognised conversion of 'CrashHandler::CrashType' ({}) to its weak type.", +toUnderlying(type));
}

template <>
std::string zel::fundamentals::toDescription<zel::crash_handling::CrashHandler::CrashType>(
    zel::crash_handling::CrashHandler::CrashType type)
{
    return toValueName(type);
}
