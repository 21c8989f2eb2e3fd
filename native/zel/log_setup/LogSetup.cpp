/*
 * Builds the process's logging once and closes it on request. initialiseLogging joins folder and
 * file name and calls configureLogging, which makes the folder, hangs the channel chain on POCO's
 * root logger, logs the banner and then sets the levels; the platform and working directory lines
 * follow. An atomic flag lets only the first configureLogging through. Closing starts at the
 * root's channel, from which the splitter passes it on to its members.
 */
#include "zel/log_setup/LogSetup.h"

#include "zel/environment/EnvironmentOverrides.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/OperatingSystem.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/log_setup/ConsoleLineChannel.h"
#include "zel/log_setup/IsolatingSplitterChannel.h"
#include "zel/log_setup/LocalTimePatternFormatter.h"
#include "zel/log_setup/LogFileChannel.h"
#include "zel/log_setup/RecentMemoryBufferChannel.h"
#include "zel/log_setup/WineDetection.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/logging/Logging.h"
#include "zel/logging/SignalSafeLines.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/EnvironmentSettings.h"
#include "zel/service_library/OperatingSystemBitness.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/updater_metadata/UpdateStrategy.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>
#include <QtCore/QString>

#include <Poco/AutoPtr.h>
#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/PatternFormatter.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace zel::service_library {
namespace {

constexpr const char* directoryFailure = "Could not create directory for log at ";
constexpr const char* linePattern = "%Y-%m-%d %H:%M:%S.%i [%p][%T (%I)] %t";

// Set by the first configureLogging on the main thread; never cleared.
std::atomic<bool> g_loggingConfigured{false};

// The formatting channel keeps its own references to the formatter and the channel, so both
// outlive the pointers held here.
Poco::AutoPtr<Poco::FormattingChannel> formatted(const Poco::Channel::Ptr& channel)
{
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new LocalTimePatternFormatter(linePattern));
    return Poco::AutoPtr<Poco::FormattingChannel>(new Poco::FormattingChannel(formatter, channel));
}

void logPlatform()
{
    const fundamentals::OsBitness bitness = operatingSystemBitness();
    const fundamentals::OperatingSystem system = fundamentals::detectOperatingSystem();
    const WineDetection& wine = detectWine();
    if (wine.isWine) {
        logging::logInformation("Platform identification: {:n} {:n}-bit, WINE {}", system, bitness, wine.version);
    } else {
        logging::logInformation("Platform identification: {:n} {:n}-bit", system, bitness);
    }
}

void logWorkingDirectory()
{
    const QString workingDirectory = QStringLiteral(".");
    const QString fileSystemType = QString::fromUtf8(QStorageInfo(workingDirectory).fileSystemType());
    // An empty type only adds a warning; the line below is logged either way.
    if (fileSystemType.isEmpty()) {
        logging::logWarning("Got empty filesystem type for path '{}'", workingDirectory);
    }
    // The canonical path has its symbolic links resolved, and is empty if the directory no longer
    // exists.
    logging::logInformation("Current working directory: '{}', filesystem: '{}'.",
        QFileInfo(workingDirectory).canonicalFilePath(), fileSystemType);
}

} // namespace

// Copies the values unchecked; the application logger's level is clamped only where
// configureLogging sets it.
LogSettings makeLogSettings()
{
    const environment::EnvironmentOverrides& overrides = environment::environmentOverrides();
    LogSettings settings;
    for (const environment::LogChannelLevel& channel : overrides.loggingChannels) {
        settings.channels.push_back({channel.level, channel.name});
    }
    settings.loggingLevel = overrides.loggingLevel;
    settings.maxLogFiles = overrides.maxLogFiles;
    settings.maxLogFileSize = overrides.maxLogFileSize;
    return settings;
}

const file_system::Path& logFolder()
{
    // A static local is initialised by one thread while others wait. If finding the folder throws,
    // it stays uninitialised and the next call tries again.
    static const file_system::Path folder
        = file_system::Path(environment::launcherDataDirectory().toStdString()) / std::string("logs");
    return folder;
}

std::string launcherLogFileName(bool anotherLauncherRunning, fundamentals::chrono_algorithms::EpochTimePoint now)
{
    // A name of its own keeps this launcher from writing to and rotating the file of the one
    // already running: at 1000 seconds the name ends in "-1000.log".
    if (anotherLauncherRunning) {
        return fmt::format("{}-{}.log", service_library::launcherProgramName, now.time_since_epoch().count());
    }
    return fmt::format("{}.log", service_library::launcherProgramName);
}

std::string updaterLogFileName(const fundamentals::Optional<std::string>& updateStrategy)
{
    // The value is read only after hasValue, and the text must name a known strategy; otherwise
    // both placeholders after the program's name stay empty.
    const bool isStrategy
        = updateStrategy.hasValue() && updater_metadata::strategyFromName(updateStrategy.value()).hasValue();
    return fmt::format("{}{}{}.log", service_library::updaterProgramName, isStrategy ? "-" : "",
        isStrategy ? updateStrategy.value() : "");
}

void setUpLogging(std::string_view applicationLoggerName, std::string_view logFileName, const LogSettings& settings)
{
    initialiseLogging(applicationLoggerName, logFileName, settings, logFolder());
}

void initialiseLogging(std::string_view applicationLoggerName, std::string_view logFileName,
    const LogSettings& settings, const file_system::Path& folder)
{
    const std::string logFilePath = (folder / file_system::Path(std::string(logFileName))).text();
    const std::string versionText = fmt::format("{}", applicationVersion());
    // Has to come before the two calls below, whose lines need the channels it installs.
    configureLogging(applicationLoggerName, logFilePath, versionText, applicationBuildTime(), settings.channels,
        settings.loggingLevel, settings.maxLogFiles, settings.maxLogFileSize);
    logPlatform();
    logWorkingDirectory();
}

void configureLogging(std::string_view applicationLoggerName, const std::string& logFilePath,
    std::string_view versionText, std::string_view buildTime, const std::vector<LoggingChannel>& channels,
    std::int32_t loggingLevel, std::int32_t maxLogFiles, std::int32_t maxLogFileSize)
{
    // The exchange tests and sets in one step, so two calls cannot both go on. The flag is set
    // before the work: a set-up that throws is not tried again by a later call.
    if (g_loggingConfigured.exchange(true)) {
        return;
    }
    logging::setDefaultLoggerName(std::string(applicationLoggerName));
    // A failure has already been reported on standard error and does not stop the set-up: the
    // splitter still passes lines to the recent lines and the console when the file cannot be
    // opened.
    static_cast<void>(createLogDirectory(logFilePath));

    // Each line is formatted once, then goes to the file, the recent lines and the console (which
    // writes to std::clog) alike, in that order; a channel that fails keeps it from none of the others.
    Poco::AutoPtr<IsolatingSplitterChannel> splitter(new IsolatingSplitterChannel);
    splitter->addChannel(makeLogFileChannel(logFilePath, maxLogFiles, maxLogFileSize));
    splitter->addChannel(recentMemoryBufferChannel());
    splitter->addChannel(Poco::AutoPtr<Poco::Channel>(new ConsoleLineChannel));
    // A POCO logger copies its parent's channel and level when it is created, so the root needs
    // its channel before Logger::get makes the named loggers below.
    Poco::Logger::root().setChannel(formatted(splitter));
    // A crash's fatal line reaches the file even when the logger cannot be used then.
    logging::setLogFileOfSignalSafeLines(logFilePath);

    // The application logger does not exist yet: the banner takes the root's level, information,
    // whatever the configured level says.
    if (environmentType() == EnvironmentType::Production) {
        logging::logInformation("Log started. Application version: {} ({}).", versionText, buildTime);
    } else {
        logging::logInformation("Log started. Application version: {} Development ({}).", versionText, buildTime);
    }
    logging::logInformation("Operating system: {} {} ({})", Poco::Environment::osDisplayName(),
        Poco::Environment::osVersion(), Poco::Environment::osArchitecture());

    std::vector<logging::ConfiguredLogger> configured;
    configured.reserve(channels.size());
    for (const LoggingChannel& channel : channels) {
        configured.push_back({channel.name, channel.level});
    }
    logging::setConfiguredLoggers(configured);

    Poco::Logger::get(std::string(applicationLoggerName)).setLevel(internals::clampLoggingLevel(loggingLevel));
    // Runs after the application logger's level is set, so a configured channel of the same name
    // overrides it: a level of 9 is clamped to 8, then an entry with 4 leaves 4. Of two entries
    // with one name, the later wins.
    for (const logging::ConfiguredLogger& logger : configured) {
        Poco::Logger::get(logger.name).setLevel(logger.level);
    }
}

void closeLogChannels() noexcept
{
    try {
        // The root has no channel until configureLogging has set one; then there is nothing to
        // close.
        if (Poco::Channel* channel = Poco::Logger::root().getChannel()) {
            channel->close();
        }
    } catch (...) {
        // Nothing is left to tell it to.
    }
}

void endWithoutQtTearDown(std::string_view programName, int status) noexcept
{
    try {
        logging::logWarning("Qt could not start a thread of its own. {} ends without Qt's tear-down, which would "
                            "wait for that thread.",
            programName);
    } catch (...) {
        // The status still tells the caller.
    }
    // Must precede _Exit, which runs no destructors and no exit handlers: lines the file channel
    // still holds back would be lost.
    closeLogChannels();
    std::_Exit(status);
}

bool createLogDirectory(const std::string& logFilePath) noexcept
{
    try {
        // makeParent drops the file name: "/data/logs/a.log" becomes "/data/logs/", the folder to
        // create.
        Poco::Path folderPath(logFilePath);
        folderPath.makeParent();
        Poco::File folder(folderPath);
        if (folder.exists() && folder.isDirectory()) {
            return true;
        }
        // Something other than a directory has the folder's name, and createDirectories could not
        // succeed beside it. The false asks for a removal that is not recursive.
        if (folder.exists()) {
            folder.remove(false);
        }
        // Creates missing parent folders too, so the data folder need not exist yet.
        folder.createDirectories();
        return true;
    } catch (const Poco::Exception& exception) {
        std::cerr << directoryFailure << logFilePath << ". " << exception.what() << ' ' << exception.message() << '\n';
    } catch (const std::exception& exception) {
        std::cerr << directoryFailure << logFilePath << ". " << exception.what() << '\n';
    } catch (...) {
        std::cerr << directoryFailure << logFilePath << ".\n";
    }
    return false;
}

namespace internals {

// A level outside the range takes the nearer end: 0 gives 1, 12 gives 8, while 6 stays 6.
int clampLoggingLevel(std::int32_t level) noexcept
{
    return std::clamp(level, std::int32_t{1}, std::int32_t{8});
}

} // namespace internals

} // namespace zel::service_library
