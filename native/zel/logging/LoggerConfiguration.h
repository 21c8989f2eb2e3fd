#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::logging {

// One named logger switched on by the log settings.
struct ConfiguredLogger {
    std::string name;
    std::int32_t level = 0;

    friend bool operator==(const ConfiguredLogger&, const ConfiguredLogger&) = default;
};

// Both values are written once by the log set-up on the main thread, before any worker thread
// starts, and only read afterwards; they take no lock.

// "Default" until the log set-up names the application logger.
[[nodiscard]] const std::string& defaultLoggerName() noexcept;
void setDefaultLoggerName(std::string name);

// In the order of the log settings, duplicates kept; empty until the log set-up.
[[nodiscard]] const std::vector<ConfiguredLogger>& configuredLoggers() noexcept;
void setConfiguredLoggers(std::vector<ConfiguredLogger> loggers);

} // namespace zel::logging
