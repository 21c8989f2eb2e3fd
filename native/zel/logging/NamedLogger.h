#pragma once

#include "zel/logging/Logging.h"

#include <cstddef>
#include <string_view>

namespace zel::logging {

// A logger whose name is fixed at compile time and that writes only when the log settings list
// its name. Unconfigured, a call formats nothing, allocates nothing and looks up no POCO logger.
// Formats are checked as for the default logger's functions (Logging.h).
class NamedLogger {
public:
    template <std::size_t N>
    consteval NamedLogger(const char (&name)[N]) noexcept
        : m_name(name)
        , m_length(N - 1)
    {
    }

    [[nodiscard]] constexpr std::string_view name() const noexcept { return {m_name, m_length}; }

    template <typename... Args>
    void trace(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Trace, format, arguments...);
    }

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Debug, format, arguments...);
    }

    template <typename... Args>
    void information(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Information, format, arguments...);
    }

    template <typename... Args>
    void notice(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Notice, format, arguments...);
    }

    template <typename... Args>
    void warning(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Warning, format, arguments...);
    }

    template <typename... Args>
    void error(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Error, format, arguments...);
    }

    template <typename... Args>
    void critical(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Critical, format, arguments...);
    }

    template <typename... Args>
    void fatal(fmt::format_string<Args...> format, const Args&... arguments) const noexcept
    {
        write(Level::Fatal, format, arguments...);
    }

private:
    template <typename... Args>
    void write(Level level, fmt::format_string<Args...> format, const Args&... arguments) const noexcept;

    const char* m_name;
    std::size_t m_length;
};

// True when the configured list holds an entry with exactly this name (case-sensitive).
[[nodiscard]] bool isNamedLoggerConfigured(const NamedLogger& logger) noexcept;

template <typename... Args>
void NamedLogger::write(Level level, fmt::format_string<Args...> format, const Args&... arguments) const noexcept
{
    if (!isNamedLoggerConfigured(*this)) {
        return;
    }
    internals::logNamed(name(), level, format, fmt::make_format_args(arguments...));
}

// The system's named loggers.
inline constexpr NamedLogger fileSystemLogger{"FileSystem"};
inline constexpr NamedLogger timerLogger{"Timer"};
inline constexpr NamedLogger operationExecutorLogger{"OperationExecutor"};
inline constexpr NamedLogger securityLogger{"Security"};
inline constexpr NamedLogger httpTrafficLogger{"HttpTraffic"};
inline constexpr NamedLogger databaseLogger{"Database"};
inline constexpr NamedLogger intervalsLogger{"Intervals"};
inline constexpr NamedLogger configurationFileLogger{"ConfigurationFile"};
inline constexpr NamedLogger endpointsLogger{"Endpoints"};

} // namespace zel::logging
