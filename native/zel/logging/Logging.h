#pragma once

// The logging functions of the default logger: one per level, each taking an fmt format text and
// its arguments. A literal format is checked against the arguments at compile time; a text built
// at run time goes in as fmt::runtime(text) and is checked when the line is written. Logging never
// throws: a failure (such as a run-time format that does not fit its arguments) is reported on
// standard error and the caller carries on.

#include "zel/logging/Level.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace Poco {
class Exception;
}

namespace zel::logging {

// "[TID {}][{}]: " with the calling thread's id and the logger name.
[[nodiscard]] std::string makeThreadPrefix(std::string_view loggerName);

// Whether the default logger writes lines of this level, so that a costly line is built only
// when it will be written. False when the logger cannot be asked.
[[nodiscard]] bool isDefaultLevelEnabled(Level level) noexcept;

// Reports the exception being handled as the logging functions report a failure of their own:
// "Logger Exception: " and its text on standard error. Call only inside a catch block.
void reportLoggerException() noexcept;

namespace internals {

[[nodiscard]] std::string vformatLogMessage(
    std::string_view loggerName, fmt::string_view format, fmt::format_args arguments);
void logDefault(Level level, fmt::string_view format, fmt::format_args arguments) noexcept;
void logDefaultWithPocoException(
    Level level, const Poco::Exception& exception, fmt::string_view format, fmt::format_args arguments) noexcept;
void logNamed(std::string_view loggerName, Level level, fmt::string_view format, fmt::format_args arguments) noexcept;

} // namespace internals

// The prefix for the logger name followed directly by the formatted message. Throws fmt's
// format_error when a run-time format text does not fit the arguments.
template <typename... Args>
[[nodiscard]] std::string formatLogMessage(
    std::string_view loggerName, fmt::format_string<Args...> format, const Args&... arguments)
{
    return internals::vformatLogMessage(loggerName, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logTrace(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Trace, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logDebug(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Debug, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logInformation(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Information, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logNotice(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Notice, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logWarning(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Warning, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logError(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Error, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logCritical(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Critical, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logFatal(fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefault(Level::Fatal, format, fmt::make_format_args(arguments...));
}

// As the plain function of the level, with " Exception: {} ({}), code={}" appended: the
// exception's name, message and code.
template <typename... Args>
void logWarningWithPocoException(
    const Poco::Exception& exception, fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefaultWithPocoException(Level::Warning, exception, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logErrorWithPocoException(
    const Poco::Exception& exception, fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefaultWithPocoException(Level::Error, exception, format, fmt::make_format_args(arguments...));
}

template <typename... Args>
void logFatalWithPocoException(
    const Poco::Exception& exception, fmt::format_string<Args...> format, const Args&... arguments) noexcept
{
    internals::logDefaultWithPocoException(Level::Fatal, exception, format, fmt::make_format_args(arguments...));
}

} // namespace zel::logging
