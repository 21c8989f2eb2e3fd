/*
 * Turns a level, a format and its arguments into one prefixed line and passes it to a POCO logger.
 * The header's templates arrive here with type-erased arguments; the log functions look up the
 * logger, build the text through vformatLogMessage and let writeAtLevel choose the POCO call. The
 * level is checked only by POCO, after formatting, so a line the logger then drops has still cost
 * its formatting. What is thrown on the way ends in reportLoggerException, which keeps the callers
 * noexcept.
 */
#include "zel/logging/Logging.h"

#include "zel/logging/LoggerConfiguration.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <iostream>
#include <sstream>
#include <thread>

namespace zel::logging {
namespace {

// The id as the standard library streams it, made once per thread.
const std::string& currentThreadIdText()
{
    thread_local const std::string text = [] {
        std::ostringstream stream;
        stream << std::this_thread::get_id();
        return stream.str();
    }();
    return text;
}

void writeAtLevel(Poco::Logger& logger, Level level, const std::string& message)
{
    // A value outside the enumeration matches no case, and nothing is written.
    switch (level) {
    case Level::Fatal:
        logger.fatal(message);
        break;
    case Level::Critical:
        logger.critical(message);
        break;
    case Level::Error:
        logger.error(message);
        break;
    case Level::Warning:
        logger.warning(message);
        break;
    case Level::Notice:
        logger.notice(message);
        break;
    case Level::Information:
        logger.information(message);
        break;
    case Level::Debug:
        logger.debug(message);
        break;
    case Level::Trace:
        logger.trace(message);
        break;
    }
}

// The default logger's name as the prefix shows it: its characters up to the first NUL.
std::string_view defaultNameForPrefix()
{
    // The view points into the stored name, so it holds only until the name is next set.
    return defaultLoggerName().c_str();
}

} // namespace

void reportLoggerException() noexcept
{
    try {
        try {
            // Rethrows the exception the caller is handling, to sort it by type; with none being
            // handled this ends in std::terminate. Poco::Exception derives from std::exception, so
            // its handler has to come first.
            throw;
        } catch (const Poco::Exception& exception) {
            std::cerr << "Logger Exception: " << exception.what() << "(" << exception.message() << "), code "
                      << exception.code() << std::endl;
        } catch (const std::exception& exception) {
            std::cerr << "Logger Exception: " << exception.what() << std::endl;
        } catch (...) {
            std::cerr << "Unknown error occurred in the logger.\n";
        }
    } catch (...) {
        // Standard error itself failed: there is nowhere left to report to.
    }
}

std::string makeThreadPrefix(std::string_view loggerName)
{
    return fmt::format("[TID {}][{}]: ", currentThreadIdText(), loggerName);
}

bool isDefaultLevelEnabled(Level level) noexcept
{
    try {
        // The numbers grow as severity falls: with the logger at Warning (4), Error (3) passes and
        // Notice (5) does not.
        return Poco::Logger::get(defaultLoggerName()).is(static_cast<int>(level));
    } catch (...) {
        reportLoggerException();
        return false;
    }
}

namespace internals {

std::string vformatLogMessage(std::string_view loggerName, fmt::string_view format, fmt::format_args arguments)
{
    std::string message = makeThreadPrefix(loggerName);
    // Formatted behind the finished prefix, so braces in a logger name are never read as
    // replacement fields.
    fmt::vformat_to(std::back_inserter(message), format, arguments);
    return message;
}

void logDefault(Level level, fmt::string_view format, fmt::format_args arguments) noexcept
{
    try {
        // Looked up on every call, so that the name in force at the time of the call decides.
        Poco::Logger& logger = Poco::Logger::get(defaultLoggerName());
        const std::string message = vformatLogMessage(defaultNameForPrefix(), format, arguments);
        writeAtLevel(logger, level, message);
    } catch (...) {
        reportLoggerException();
    }
}

void logDefaultWithPocoException(
    Level level, const Poco::Exception& exception, fmt::string_view format, fmt::format_args arguments) noexcept
{
    try {
        Poco::Logger& logger = Poco::Logger::get(defaultLoggerName());
        std::string message = vformatLogMessage(defaultNameForPrefix(), format, arguments);
        // A second pass, so braces in the exception's text stay plain text; name Timeout, message
        // db and code 5 append " Exception: Timeout (db), code=5".
        fmt::format_to(std::back_inserter(message), " Exception: {} ({}), code={}", exception.what(),
            exception.message(), exception.code());
        writeAtLevel(logger, level, message);
    } catch (...) {
        reportLoggerException();
    }
}

void logNamed(std::string_view loggerName, Level level, fmt::string_view format, fmt::format_args arguments) noexcept
{
    try {
        Poco::Logger& logger = Poco::Logger::get(std::string(loggerName));
        const std::string message = vformatLogMessage(loggerName, format, arguments);
        writeAtLevel(logger, level, message);
    } catch (...) {
        reportLoggerException();
    }
}

} // namespace internals
} // namespace zel::logging
