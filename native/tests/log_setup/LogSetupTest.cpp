/*
 * Sets logging up for real and reads back the log file, the console, the recent-lines buffer and
 * the loggers' levels. Tests that touch the loggers run in a fresh process, because the set-up is
 * process-wide and the first one stays in force. Their usual path is to make the settings, set up,
 * log, close the channels and then read the file, in that order, since the file channel may hold
 * lines back until it is closed. The remaining tests call the file name, level, folder and buffer
 * functions directly, with no logger involved.
 */
#include "zel/log_setup/LogSetup.h"

#include "zel/log_setup/RecentMemoryBufferChannel.h"
#include "zel/log_setup/WineDetection.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/logging/SignalSafeLines.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/EnvironmentSettings.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/StandardErrorCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>
#include <vector>

namespace zel::service_library {
namespace {

using test_support::runInFreshProcess;
using test_support::TemporaryFolder;

// Closing the channel chain writes out what the file channel holds back.
void closeChannels()
{
    Poco::Logger::root().getChannel()->close();
}

std::vector<std::string> readLines(const std::string& path)
{
    // A file that cannot be opened gives an empty list rather than an error, so a missing log
    // shows up as a wrong count in the caller.
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

long countContaining(const std::vector<std::string>& lines, const std::string& fragment)
{
    // Counts lines, not occurrences: a line that holds the fragment twice adds one.
    return std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

void writeEnvironmentFile(const std::string& content)
{
    const std::string& path = vessaEnvironmentFilePath();
    // An ofstream does not create folders, so the parent must exist before the file is opened.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    std::ofstream(path) << content;
}

std::string launcherLogFolder()
{
    // XDG_DATA_HOME must be set when this runs, because a std::string cannot be built from the
    // null pointer getenv gives for a missing variable.
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Programs/Varnholt Zel/ZELlauncher/logs";
}

// The last two numbers are easily swapped: the count of files comes before the size of one in
// megabytes. The rotation test passes 2 and 1 and expects two archives of about one megabyte.
LogSettings settingsWith(std::vector<LoggingChannel> channels, int level, int files, int size)
{
    return {std::move(channels), level, files, size};
}

TEST(LogSetup, theLauncherWritesItsLogWithBannersInThePattern)
{
    runInFreshProcess(
        [] {
            // This test writes no environment file beforehand, so the values below are the ones
            // that apply without one.
            const LogSettings settings = makeLogSettings();
            EXPECT_EQ(settings.channels, std::vector<LoggingChannel>{});
            EXPECT_EQ(settings.loggingLevel, 6);
            EXPECT_EQ(settings.maxLogFiles, 5);
            EXPECT_EQ(settings.maxLogFileSize, 5);

            setUpLogging(launcherLoggerName, launcherLogFileName(false, {}), settings);
            // Debug has Poco's priority 7, one above the level 6 in force, so this line must not
            // reach the file.
            logging::logDebug("below the level");
            logging::logInformation("after the set-up");
            closeChannels();

            EXPECT_EQ(logFolder().text(), launcherLogFolder());
            EXPECT_EQ(logging::defaultLoggerName(), "zel-launcher");
            EXPECT_EQ(Poco::Logger::get("zel-launcher").getLevel(), 6);
            EXPECT_TRUE(logging::configuredLoggers().empty());
            EXPECT_FALSE(detectWine().isWine);

            const auto lines = readLines(launcherLogFolder() + "/ZELlauncher.log");
            // Four banner lines and the one information line. The debug line would have made it
            // six.
            ASSERT_EQ(lines.size(), 5U);
            // Between the level and the thread's number the pattern takes a thread name of any
            // length, even none, as long as it holds no closing bracket.
            const std::regex pattern(
                R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Information\]\[[^\]]* \(\d+\)\] \[TID \d+\]\[zel-launcher\]: .*)");
            for (const std::string& line : lines) {
                EXPECT_TRUE(std::regex_match(line, pattern)) << line;
            }
            const std::string version = fmt::format("{}", applicationVersion());
            EXPECT_NE(
                lines[0].find("Log started. Application version: " + version + " (" + applicationBuildTime() + ")."),
                std::string::npos)
                << lines[0];
            EXPECT_NE(lines[1].find("]: Operating system: "), std::string::npos) << lines[1];
            EXPECT_NE(lines[2].find("]: Platform identification: unsupported 64-bit"), std::string::npos) << lines[2];
            // The canonical path has symbolic links resolved, so the comparison holds when the
            // test runs from a linked folder.
            const std::string workingDirectory = QDir::current().canonicalPath().toStdString();
            EXPECT_NE(lines[3].find("]: Current working directory: '" + workingDirectory + "', filesystem: '"),
                std::string::npos)
                << lines[3];
            EXPECT_NE(lines[4].find("]: after the set-up"), std::string::npos);

            // The recent-lines buffer holds the same formatted lines.
            const auto recent = recentMemoryBufferChannel()->recentTexts();
            // The same five as in the file, so the banners pass through the buffer as well.
            ASSERT_EQ(recent.size(), 5U);
            EXPECT_EQ(recent.back(), lines.back());
        },
        // The console gets the lines too.
        "Log started\\. Application version: ");
}

TEST(LogSetup, bannersAreWrittenWhateverTheLevelAndNamedLoggersKeepTheirOwn)
{
    runInFreshProcess([] {
        // Level 0 lies below Poco's lowest priority, Database is listed twice with different
        // levels, and Timer is a bare name without one. The checks below depend on all three.
        writeEnvironmentFile(R"({"environmentType": "development", "loggingLevel": 0, "loggingChannels": [
            {"name": "Database", "level": 3}, "Timer", {"name": "Database", "level": 8}]})");
        setUpLogging(launcherLoggerName, "ZELlauncher.log", makeLogSettings());
        logging::logError("an error");
        logging::logFatal("a fatal line");
        logging::databaseLogger.trace("database trace");
        logging::timerLogger.error("timer error");
        logging::securityLogger.error("security error");
        closeChannels();

        // The application's level of 0 is raised to 1, so fatal lines still pass and "an error",
        // with priority 3, does not.
        EXPECT_EQ(Poco::Logger::get("zel-launcher").getLevel(), 1);
        // The later of the two Database entries decides, so its trace line, with priority 8, is
        // written although the application's level is 1.
        EXPECT_EQ(Poco::Logger::get("Database").getLevel(), 8);
        // A named logger's 0 is not raised to 1. Poco's priorities start at 1, so the level lets
        // nothing through, and the timer's error is missing from the file.
        EXPECT_EQ(Poco::Logger::get("Timer").getLevel(), 0);
        // The list keeps both Database entries in the order of the file, although the logger
        // itself ends at the last level.
        EXPECT_EQ(logging::configuredLoggers(),
            (std::vector<logging::ConfiguredLogger>{{"Database", 3}, {"Timer", 0}, {"Database", 8}}));

        const auto lines = readLines(launcherLogFolder() + "/ZELlauncher.log");
        EXPECT_EQ(countContaining(lines, " Development ("), 1);
        EXPECT_EQ(countContaining(lines, "]: Operating system: "), 1);
        // The platform line is present at level 6 in the test before this one and missing here at
        // level 1, unlike the two banners counted above.
        EXPECT_EQ(countContaining(lines, "Platform identification"), 0);
        EXPECT_EQ(countContaining(lines, "an error"), 0);
        EXPECT_EQ(countContaining(lines, "[Fatal]"), 1);
        EXPECT_EQ(countContaining(lines, "[Trace]"), 1);
        // The start banner, the operating system banner, the fatal line and the database trace. A
        // fifth prefix would mean that some line got past its level.
        EXPECT_EQ(countContaining(lines, "[TID "), 4);
        EXPECT_EQ(countContaining(lines, "timer error"), 0);
        // Security has no entry in the environment file, and its error stays out of the log.
        EXPECT_EQ(countContaining(lines, "security error"), 0);
    });
}

TEST(LogSetup, theLevelIsHeldWithinFatalAndTrace)
{
    // Values below 1 become 1 and values above 8 become 8, while those between pass unchanged. The
    // largest 32-bit number is there to show that the limit holds at the end of the type's range.
    const std::vector<std::pair<std::int32_t, int>> cases
        = {{-7, 1}, {0, 1}, {1, 1}, {5, 5}, {8, 8}, {9, 8}, {2147483647, 8}};
    for (const auto& [configured, expected] : cases) {
        EXPECT_EQ(internals::clampLoggingLevel(configured), expected) << configured;
    }
}

TEST(LogSetup, aSecondSetUpChangesNothing)
{
    runInFreshProcess([] {
        const TemporaryFolder folder;
        const file_system::Path logs(folder.filePath("logs"));
        initialiseLogging(updaterLoggerName, "ZELupdater-Move.log", settingsWith({{7, "Timer"}}, 7, 5, 5), logs);
        // Name, file, version, channel and level all differ from the first set-up, so whichever of
        // them took effect would show in a check below.
        configureLogging("other", folder.filePath("other/other.log"), "9.9.9.9", "never", {{8, "Database"}}, 8, 1, 1);
        initialiseLogging(launcherLoggerName, "ZELlauncher.log", settingsWith({{8, "Security"}}, 2, 1, 1), logs);
        closeChannels();

        EXPECT_EQ(logging::defaultLoggerName(), "zel-updater");
        EXPECT_EQ(logging::configuredLoggers(), (std::vector<logging::ConfiguredLogger>{{"Timer", 7}}));
        EXPECT_EQ(Poco::Logger::get("zel-updater").getLevel(), 7);
        // Unlike get, has looks a logger up without creating it, so null means that the later
        // set-up did not make one under its own name.
        EXPECT_EQ(Poco::Logger::has("zel-launcher"), nullptr);
        // The whole folder is missing, so the ignored call did not even prepare a place for its
        // file.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.filePath("other"))));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder.filePath("logs/ZELlauncher.log"))));

        const auto lines = readLines(folder.filePath("logs/ZELupdater-Move.log"));
        EXPECT_EQ(countContaining(lines, "Log started."), 1);
        EXPECT_EQ(countContaining(lines, "]: Operating system: "), 1);
        // A repeated call still writes the platform and working directory lines, but into the
        // first set-up's file. That is why they count two while the start banner stays at one.
        EXPECT_EQ(countContaining(lines, "Platform identification"), 2);
        EXPECT_EQ(countContaining(lines, "Current working directory"), 2);
        // Comparing with the number of all lines shows that the repeated calls wrote under the
        // first logger's name as well.
        EXPECT_EQ(countContaining(lines, "[zel-updater]"), static_cast<long>(lines.size()));
    });
}

TEST(LogSetup, theFileRotatesBySizeAndKeepsTheConfiguredNumber)
{
    runInFreshProcess([] {
        const TemporaryFolder folder;
        const file_system::Path logs(folder.filePath("logs"));
        initialiseLogging(launcherLoggerName, "ZELlauncher.log", settingsWith({}, 6, 2, 1), logs);
        // Four megabytes through the console would only slow the test down.
        std::streambuf* console = std::clog.rdbuf(nullptr);
        // With 1000 characters of filler, 4500 lines come to more than 4.5 million bytes. That
        // fills a one-megabyte file at least four times, so more archives arise than the two that
        // may stay.
        const std::string filler(1000, 'x');
        for (int line = 0; line < 4500; ++line) {
            logging::logInformation("{} {}", line, filler);
        }
        std::clog.clear();
        // Setting a buffer also clears the stream's error state, which having no buffer had
        // raised, so the console works again for what follows.
        std::clog.rdbuf(console);
        closeChannels();

        // Which archives survive is POCO's choice: it purges by modification time, which ties here.
        int archives = 0;
        for (const QFileInfo& file : QDir(QString::fromStdString(logs.text())).entryInfoList(QDir::Files)) {
            if (file.fileName() == QStringLiteral("ZELlauncher.log")) {
                continue;
            }
            ++archives;
            EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("ZELlauncher.log.")))
                << file.fileName().toStdString();
            // A file is put aside after it has reached 1,048,576 bytes, so an archive is at least
            // that long. The excess is at most about one line of a little over 1000 characters,
            // which fits within the 2048 allowed.
            EXPECT_GE(file.size(), 1024 * 1024);
            EXPECT_LT(file.size(), 1024 * 1024 + 2048);
        }
        EXPECT_EQ(archives, 2);
        // The newest archive ends where the current file begins.
        const auto current = readLines(folder.filePath("logs/ZELlauncher.log"));
        ASSERT_FALSE(current.empty());
        // Numbering starts at 0, so the last of 4500 lines is 4499. The x is the first character
        // of the filler.
        EXPECT_NE(current.back().find("]: 4499 x"), std::string::npos);
    });
}

// The seconds since the epoch that a line's time shows, read as UTC.
std::int64_t lineTime(const std::string& line)
{
    // Cleared first, because get_time fills in just the fields its format names, and timegm reads
    // others too.
    std::tm time{};
    std::istringstream(line) >> std::get_time(&time, "%Y-%m-%d %H:%M:%S");
    // Reading local time as UTC gives a shifted number, but the shift is the same for both lines
    // and drops out when one is subtracted from the other.
    return ::timegm(&time);
}

TEST(LogSetup, aFatalLineWrittenWithoutTheLoggerGoesToTheFileAndTheConsoleInTheLogsForm)
{
    runInFreshProcess(
        [] {
            // Twelve hours and three quarters east of UTC: a line in UTC or in another offset shows.
            ::setenv("TZ", "ZEL-12:45", 1);
            const TemporaryFolder folder;
            initialiseLogging(launcherLoggerName, "ZELlauncher.log", settingsWith({}, 6, 2, 1),
                file_system::Path(folder.filePath("logs")));
            logging::logInformation("through the logger");
            logging::writeFatalLineSignalSafely("without the logger");
            closeChannels();

            const auto lines = readLines(folder.filePath("logs/ZELlauncher.log"));
            // Found by their endings rather than by position, so the test does not depend on how
            // many banners come before them.
            const auto logged = std::find_if(lines.begin(), lines.end(),
                [](const std::string& line) { return line.ends_with("]: through the logger"); });
            const auto written = std::find_if(lines.begin(), lines.end(),
                [](const std::string& line) { return line.ends_with("]: without the logger"); });
            ASSERT_NE(logged, lines.end());
            ASSERT_NE(written, lines.end());
            // The line that bypasses the logger has an empty thread name and the number 0 in its
            // brackets, but a real thread id in the TID part.
            const std::regex pattern(
                R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Fatal\]\[ \(0\)\] \[TID \d+\]\[zel-launcher\]: without the logger)");
            EXPECT_TRUE(std::regex_match(*written, pattern)) << *written;
            // Written a moment apart, in the same local time.
            EXPECT_LT(std::abs(lineTime(*written) - lineTime(*logged)), 15 * 60) << *written << "\n" << *logged;
        },
        "\\[Fatal\\]\\[ \\(0\\)\\] \\[TID [0-9]+\\]\\[zel-launcher\\]: without the logger");
}

TEST(LogSetup, aLogFileThatCannotBeWrittenKeepsNoLineFromTheConsole)
{
    runInFreshProcess([] {
        // A file where a folder of the log's path must be: the log folder cannot be made.
        const std::string blocked = std::string(std::getenv("XDG_DATA_HOME")) + "/Programs/Varnholt Zel";
        // Just the parent is made, which leaves the last name free for the file that blocks the
        // path.
        QDir().mkpath(QFileInfo(QString::fromStdString(blocked)).path());
        std::ofstream(blocked) << "not a folder";
        std::ostringstream console;
        // Console lines go to std::clog, so swapping its buffer collects them in a string.
        // Standard error is captured separately below.
        std::streambuf* previousConsole = std::clog.rdbuf(console.rdbuf());
        std::string reports;
        {
            test_support::StandardErrorCapture standardError;
            setUpLogging(launcherLoggerName, launcherLogFileName(false, {}), makeLogSettings());
            logging::logError("why the program stops");
            // Copied out while the capture still exists, because the checks come after its block
            // has ended.
            reports = standardError.text();
        }
        // The old buffer must be back before the string stream is destroyed, or clog would go on
        // writing into a buffer that is gone.
        std::clog.rdbuf(previousConsole);

        EXPECT_NE(console.str().find("]: why the program stops"), std::string::npos) << console.str();
        EXPECT_NE(console.str().find("Log started. Application version: "), std::string::npos);
        // The folder's failure, then the file channel's, once however many lines followed.
        EXPECT_EQ(countContaining({reports}, "Could not create directory for log at "), 1) << reports;
        const std::string report = "Logger Exception: ";
        // The first occurrence from the front and the first from the back are the same, so there
        // is at most one. Both searches give npos when there is none, which the next check rules
        // out.
        EXPECT_EQ(reports.find(report), reports.rfind(report)) << reports;
        EXPECT_NE(reports.find(report), std::string::npos) << reports;
        EXPECT_NE(
            recentMemoryBufferChannel()->recentTexts().back().find("]: why the program stops"), std::string::npos);
    });
}

TEST(LogSetup, anotherLauncherAndEachUpdaterStrategyWriteTheirOwnFile)
{
    using Seconds = fundamentals::chrono_algorithms::EpochTimePoint;
    // Without the flag the time given is ignored. With it, the seconds since the epoch become part
    // of the name and keep the two files apart.
    EXPECT_EQ(launcherLogFileName(false, Seconds(std::chrono::seconds(1750885698))), "ZELlauncher.log");
    EXPECT_EQ(launcherLogFileName(true, Seconds(std::chrono::seconds(1750885698))), "ZELlauncher-1750885698.log");

    // A strategy must match a known name exactly, including its case, to become part of the file
    // name. Everything else, such as "move" or a text with path separators, falls back to the
    // plain name, so no part of it reaches the path.
    const std::vector<std::pair<fundamentals::Optional<std::string>, std::string>> cases = {
        {{}, "ZELupdater.log"},
        {std::string("Move"), "ZELupdater-Move.log"},
        {std::string("BackgroundPrefetch"), "ZELupdater-BackgroundPrefetch.log"},
        {std::string("Rollback"), "ZELupdater-Rollback.log"},
        {std::string(""), "ZELupdater.log"},
        {std::string("move"), "ZELupdater.log"},
        {std::string("Move/../../escaped"), "ZELupdater.log"},
        {std::string("../Ready"), "ZELupdater.log"},
        {std::string("Unknown"), "ZELupdater.log"},
    };
    for (const auto& [strategy, expected] : cases) {
        EXPECT_EQ(updaterLogFileName(strategy), expected);
    }
}

TEST(CreateLogDirectory, makesTheFolderWithItsParents)
{
    const TemporaryFolder folder;
    const std::string logFile = folder.filePath("a/b/logs/ZELlauncher.log");
    // The argument is the path of the log file, and the folder made is its parent. The file itself
    // is left for the channel to create, as the check two lines down shows.
    EXPECT_TRUE(createLogDirectory(logFile));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.filePath("a/b/logs"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(logFile)));

    // An existing folder keeps what it holds.
    const std::string kept = folder.writeFile("a/b/logs/ZELlauncher.log.0", "old");
    EXPECT_TRUE(createLogDirectory(logFile));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(kept)));
}

TEST(CreateLogDirectory, replacesAFileStandingWhereTheFolderMustBe)
{
    const TemporaryFolder folder;
    // The file takes the very name of the log folder, one level above the log file, and that is
    // the case in which it gives way to a folder.
    folder.writeFile("logs", "not a folder");
    EXPECT_TRUE(createLogDirectory(folder.filePath("logs/ZELupdater.log")));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.filePath("logs"))).isDir());
}

TEST(CreateLogDirectory, reportsAFailureOnStandardError)
{
    const TemporaryFolder folder;
    // Here the file stands two levels above the log folder. Unlike a file in the folder's own
    // place, it is not replaced, and the call fails.
    folder.writeFile("blocked", "a file where a parent folder must be");
    const std::string logFile = folder.filePath("blocked/inner/logs/ZELlauncher.log");
    test_support::StandardErrorCapture standardError;

    EXPECT_FALSE(createLogDirectory(logFile));

    const std::string prefix = "Could not create directory for log at " + logFile + ". ";
    // The reason after the prefix can differ between systems, so just the beginning and the
    // closing line break are compared.
    EXPECT_EQ(standardError.text().rfind(prefix, 0), 0U) << standardError.text();
    EXPECT_EQ(standardError.text().back(), '\n');
}

TEST(RecentMemoryBufferChannel, keepsTheMostRecentFortyNineTexts)
{
    Poco::AutoPtr<RecentMemoryBufferChannel> channel(new RecentMemoryBufferChannel);
    for (int index = 0; index < 60; ++index) {
        channel->log(Poco::Message("test", std::to_string(index), Poco::Message::PRIO_INFORMATION));
    }
    const auto texts = channel->recentTexts();
    ASSERT_EQ(texts.size(), 49U);
    // Of the texts 0 to 59 the last 49 stay, and 60 minus 49 makes 11 the oldest one left.
    EXPECT_EQ(texts.front(), "11");
    EXPECT_EQ(texts.back(), "59");
}

} // namespace
} // namespace zel::service_library
