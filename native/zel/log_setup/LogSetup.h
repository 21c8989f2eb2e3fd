#pragma once

// The one-time log set-up of both programs: the application logger's name, the log folder, the
// channel chain on POCO's root logger (a size-rotated log file, the recent-lines buffer and the
// console, each behind the line pattern), the levels of the application logger and of the
// configured named loggers, and the banner lines. Runs on the main thread early in start-up,
// before any worker thread; until then log lines are lost.

#include "zel/file_system/Path.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/fundamentals/optional/Optional.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::service_library {

inline constexpr std::string_view launcherLoggerName = "zel-launcher";
inline constexpr std::string_view updaterLoggerName = "zel-updater";

// One configured named logger as the settings carry it.
struct LoggingChannel {
    std::int32_t level = 0;
    std::string name;

    friend bool operator==(const LoggingChannel&, const LoggingChannel&) = default;
};

struct LogSettings {
    // In configuration order.
    std::vector<LoggingChannel> channels;
    // Before clamping to the levels' range.
    std::int32_t loggingLevel = 0;
    // Rotated files kept.
    std::int32_t maxLogFiles = 0;
    // Megabytes at which the file is rotated.
    std::int32_t maxLogFileSize = 0;
};

// The settings from the environment overrides.
[[nodiscard]] LogSettings makeLogSettings();

// The launcher data folder's "logs" folder, found on the first call and kept. Throws as
// launcherDataDirectory does.
[[nodiscard]] const file_system::Path& logFolder();

// "ZELlauncher.log", or, while another launcher runs, "ZELlauncher-<seconds since the epoch>.log".
[[nodiscard]] std::string launcherLogFileName(
    bool anotherLauncherRunning, fundamentals::chrono_algorithms::EpochTimePoint now);

// "ZELupdater-<strategy>.log" when the updater's strategy option names a strategy, else
// "ZELupdater.log": any other text (a path, say) never becomes part of the file name.
[[nodiscard]] std::string updaterLogFileName(const fundamentals::Optional<std::string>& updateStrategy);

// The launcher's set-up: initialiseLogging in logFolder().
void setUpLogging(std::string_view applicationLoggerName, std::string_view logFileName, const LogSettings& settings);

// Sets up logging with the file in the folder (configureLogging), then logs the platform and
// the working directory. Only the first call sets up; a later one logs those two lines again.
void initialiseLogging(std::string_view applicationLoggerName, std::string_view logFileName,
    const LogSettings& settings, const file_system::Path& logFolder);

// Closes the channels of the log, which writes what the file still holds, for a process that
// ends without unwinding. Lines logged afterwards open the file again. Never throws.
void closeLogChannels() noexcept;

// Qt's own tear-down waits without end for the threads of its pools, also for one that it could not
// start (a host lookup's, say). A program that Qt told of such a failure ends here instead, once
// its own work is done: the line says why, the log is written, and the process exits with the
// status, without Qt's tear-down or any other.
[[noreturn]] void endWithoutQtTearDown(std::string_view programName, int status) noexcept;

// The one-time set-up; a second call does nothing. Exceptions from POCO while the channels are
// built reach the caller.
void configureLogging(std::string_view applicationLoggerName, const std::string& logFilePath,
    std::string_view versionText, std::string_view buildTime, const std::vector<LoggingChannel>& channels,
    std::int32_t loggingLevel, std::int32_t maxLogFiles, std::int32_t maxLogFileSize);

// Creates the folder of the log file, replacing a file that stands in its place. False after a
// report on standard error. Never throws.
bool createLogDirectory(const std::string& logFilePath) noexcept;

namespace internals {

// The application logger's level: the configured one held within fatal (1) and trace (8).
[[nodiscard]] int clampLoggingLevel(std::int32_t level) noexcept;

} // namespace internals

} // namespace zel::service_library
