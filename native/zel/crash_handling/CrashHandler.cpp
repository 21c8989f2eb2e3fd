#include "zel/crash_handling/CrashHandler.h"

#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace zel::crash_handling {

namespace {

[[nodiscard]] std::string signalMessage(int signalNumber)
{
    return fmt::format("Signal: {}", signalNumber);
}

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

// Formats the line (which allocates) and writes it to standard error in as many writes as that
// takes, without a lock, the logging functions or a static of the program: what may have failed
// while the program was setting itself up. Nothing is written when formatting fails.
void writeSetUpCrash(CrashHandler::CrashType type, const std::string& message,
    const fundamentals::Optional<std::string>& stackTrace) noexcept
{
    try {
        std::string text
            = fmt::format("The program stopped while it was starting, before a crash report could be sent. {:n}: {}\n",
                type, message);
        if (stackTrace.hasValue()) {
            text += stackTrace.value();
            if (!text.ends_with('\n')) {
                text += '\n';
            }
        }
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t result = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
            if (result <= 0) {
                return;
            }
            written += static_cast<std::size_t>(result);
        }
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

std::error_code CrashHandler::install(Callback callback)
{
    lock();
    m_callback = std::move(callback);
    const std::terminate_handler previous = std::set_terminate(&CrashHandler::onTerminate);
    if (previous != &CrashHandler::onTerminate) {
        m_previousTerminateHandler = previous;
    }
    std::error_code result;
    for (const int signalNumber : handledSignals) {
        // One-shot and not blocked while it runs: after the handler returns from a genuine fault
        // the default action ends the process with that signal, and a raised signal returns to
        // its raiser.
        struct sigaction action { };
        action.sa_handler = &CrashHandler::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        if (sigaction(signalNumber, &action, nullptr) != 0) {
            result = std::error_code(errno, std::generic_category());
            break;
        }
    }
    unlock();
    return result;
}

void CrashHandler::uninstall()
{
    lock();
    logging::logTrace("Uninstalling crash handler.");
    for (const int signalNumber : handledSignals) {
        struct sigaction action { };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        if (sigaction(signalNumber, &action, nullptr) != 0) {
            const std::error_code error(errno, std::generic_category());
            logging::logError("Failed to uninstall signal {} in the crash signal handler, {}.", signalNumber,
                fmt::format("{} ({})", error.message(), error.value()));
        }
    }
    std::set_terminate(m_previousTerminateHandler);
    m_callback = nullptr;
    unlock();
    logging::logTrace("Finished uninstalling the crash handler.");
}

void CrashHandler::beginSetUp() noexcept
{
    m_settingUp = true;
}

void CrashHandler::endSetUp() noexcept
{
    m_settingUp = false;
}

void CrashHandler::triggerCrashHandling(
    CrashType type, std::string message, fundamentals::Optional<std::string> stackTrace) noexcept
{
    if (m_settingUp.load()) {
        if (!m_setUpCrashWritten.exchange(true)) {
            writeSetUpCrash(type, message, stackTrace);
        }
        return;
    }
    // A crash inside the callback on its own thread: the lock is not recursive, and handling it
    // again could only crash again.
    if (m_lockHolder.load() == std::this_thread::get_id()) {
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
    CrashHandler& handler = instance();
    if (handler.m_settingUp.load()) {
        // The logging functions may be what failed.
        handler.triggerCrashHandling(CrashType::Exception, currentExceptionText(), {});
        return;
    }
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        logging::logFatal("An unspecified current exception caused the crash.");
        handler.triggerCrashHandling(CrashType::Unknown, "No current exception to handle.", {});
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
}

void CrashHandler::onSignal(int signalNumber)
{
    // While setting up, the logging functions may be what failed.
    if (!instance().m_settingUp.load()) {
        logging::logFatal("Crash signal invoked, {}.", signalNumber);
    }
    instance().triggerCrashHandling(CrashType::Signal, signalMessage(signalNumber), {});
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
