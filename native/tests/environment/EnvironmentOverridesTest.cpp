/*
 * Feeds JSON texts to the override reader and checks both things it produces: the values it
 * returns and the log lines it writes. OverridesReader does this for a single text, writing it to
 * a temporary file, reading it once and keeping both for comparison. The last three tests use the
 * process-wide overrides, which are read once and then kept, so each runs in a fresh process and
 * must write its environment.json before the first access.
 */
#include "zel/environment/EnvironmentOverrides.h"

#include "zel/service_library/EnvironmentSettings.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

namespace zel::environment {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::TemporaryFolder;

const std::string channelWarning = "Could not read logging channel information.";
const std::string skipWarning = "Log channel element is neither a string nor an object. Skipping.";
const std::string endpointWarning = "Could not read endpoint override information.";

// Reads the content as the file's text and keeps what was logged.
class OverridesReader {
public:
    // The file is written before the capture starts, so only lines from the reading itself are
    // kept. They are copied into the member before the capture ends with the constructor, which
    // lets a test inspect them later.
    explicit OverridesReader(const std::string& content)
    {
        const std::string path = m_folder.writeFile("environment.json", content);
        DefaultLoggerCapture capture;
        m_overrides = internals::readEnvironmentOverrides(path);
        m_lines = capture.texts();
    }

    [[nodiscard]] const EnvironmentOverrides& overrides() const { return m_overrides; }
    [[nodiscard]] const std::vector<std::string>& lines() const { return m_lines; }
    // Counts lines, not occurrences: a line holding the fragment twice counts once. Tests compare
    // the result with the total number of lines to show that nothing else was logged.
    [[nodiscard]] long count(const std::string& fragment) const
    {
        return std::count_if(m_lines.begin(), m_lines.end(),
            [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }

private:
    TemporaryFolder m_folder;
    EnvironmentOverrides m_overrides;
    std::vector<std::string> m_lines;
};

// States the whole set of defaults in one place, so that a test of a failed reading can show that
// no field was changed half way.
void expectDefaults(const EnvironmentOverrides& overrides)
{
    EXPECT_FALSE(overrides.updateChannel.hasValue());
    EXPECT_TRUE(overrides.loggingChannels.empty());
    EXPECT_EQ(overrides.loggingLevel, 6);
    EXPECT_EQ(overrides.maxLogFiles, 5);
    EXPECT_EQ(overrides.maxLogFileSize, 5);
    EXPECT_FALSE(overrides.splitClientLogs);
    EXPECT_TRUE(overrides.endpoints.empty());
}

TEST(EnvironmentOverridesReader, aMissingFileOrAFolderGivesTheDefaultsSilently)
{
    const TemporaryFolder folder;
    const std::string folderPath = folder.filePath("folder.json");
    // A real folder under a file's name: the path exists but holds no text to read, and must be
    // treated like the missing file.
    QDir().mkpath(QString::fromStdString(folderPath));
    for (const std::string& path : {folder.filePath("environment.json"), folderPath}) {
        DefaultLoggerCapture capture;
        expectDefaults(internals::readEnvironmentOverrides(path));
        EXPECT_TRUE(capture.texts().empty()) << path;
    }
}

TEST(EnvironmentOverridesReader, aFileThatGivesNoObjectKeepsTheDefaults)
{
    struct Case {
        std::string content;
        std::string line;
    };
    // The unclosed object already names level 7, yet expectDefaults demands 6, so nothing from a
    // text that fails to parse may take effect.
    const std::vector<Case> cases = {
        {"{\"loggingLevel\": 7", "Failed to deserialize '"},
        {"[1, 2]", "Failed to deserialize '"},
        // POCO's parser takes no bare value at the top level.
        {"null", "Failed to deserialize '"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.content);
        const OverridesReader reader(each.content);
        expectDefaults(reader.overrides());
        // The JSON reader says what it could not parse; the last line is this reader's own.
        ASSERT_FALSE(reader.lines().empty());
        EXPECT_NE(reader.lines().back().find(each.line), std::string::npos) << reader.lines().back();
    }
}

TEST(EnvironmentOverridesReader, anEmptyFileIsAnEmptyObjectWithoutChannels)
{
    const OverridesReader reader("");
    expectDefaults(reader.overrides());
    // Of all the absent members only loggingChannels is reported. That is why tests that count
    // lines pass an empty array for it when channels are not their subject.
    ASSERT_EQ(reader.lines().size(), 1U);
    EXPECT_NE(reader.lines().front().find(channelWarning + " Exception: "), std::string::npos);
}

TEST(EnvironmentOverridesReader, numbersFallBackToTheirDefaults)
{
    struct Case {
        std::string value;
        std::int32_t expected;
        bool warned;
        std::int32_t level;
    };
    // The value is pasted in as raw JSON; the columns after it give the result for both file
    // limits, whether they warn, and the result for the level. Zero sets the two kinds apart: a
    // limit replaces it by 5 with a warning, while the level keeps 0. Negative numbers, null, text
    // that is no number and 3000000000, which exceeds the signed 32-bit maximum of 2147483647,
    // fall back silently to 5 or 6.
    const std::vector<Case> cases = {
        {"12", 12, false, 12},
        {"1", 1, false, 1},
        {"0", 5, true, 0},
        {"-3", 5, false, 6},
        {"\"7\"", 7, false, 7},
        {"\"many\"", 5, false, 6},
        {"null", 5, false, 6},
        {"true", 1, false, 1},
        {"3000000000", 5, false, 6},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.value);
        const OverridesReader files(R"({"loggingChannels": [], "maxLogFiles": )" + each.value + "}");
        EXPECT_EQ(files.overrides().maxLogFiles, each.expected);
        EXPECT_EQ(files.overrides().maxLogFileSize, 5);
        EXPECT_EQ(files.count("maxLogFiles read from environment.json (0) is non-positive, defaulting to 5."),
            each.warned ? 1 : 0);
        // Shows that the warning is the only line and that the other fallbacks log nothing.
        EXPECT_EQ(files.lines().size(), each.warned ? 1U : 0U);

        const OverridesReader size(R"({"loggingChannels": [], "maxLogFileSize": )" + each.value + "}");
        EXPECT_EQ(size.overrides().maxLogFileSize, each.expected);
        EXPECT_EQ(size.count("maxLogFileSize read from environment.json (0) is non-positive, defaulting to 5."),
            each.warned ? 1 : 0);

        const OverridesReader level(R"({"loggingChannels": [], "loggingLevel": )" + each.value + "}");
        EXPECT_EQ(level.overrides().loggingLevel, each.level);
        // No value warns here, not even zero, which is accepted as a level.
        EXPECT_TRUE(level.lines().empty());
    }
}

TEST(EnvironmentOverridesReader, loggingChannelsOfEveryKind)
{
    struct Case {
        const char* label;
        std::string channels;
        std::vector<LogChannelLevel> expected;
        long skipped;
        long ended;
    };
    // An element that is neither text nor object is skipped and the reading goes on, but an object
    // without a usable name or level ends the list, keeping what came before it. In the first row
    // the bare name takes the loggingLevel 7 set below, Database brings its own 8 and the 5 is
    // skipped: two channels, one skip, no early end. A value that is no array ends the list before
    // it starts.
    const std::vector<Case> cases = {
        {"names and objects", R"(["HttpTraffic", {"name": "Database", "level": 8}, 5])",
            {{7, "HttpTraffic"}, {8, "Database"}}, 1, 0},
        {"other kinds are skipped", R"([null, true, 1.5, ["Timer"], "Timer"])", {{7, "Timer"}}, 4, 0},
        {"duplicates are kept in order", R"(["Timer", {"name": "Timer", "level": 3}])", {{7, "Timer"}, {3, "Timer"}}, 0,
            0},
        {"an object without a level ends the list", R"(["Timer", {"name": "Database"}, "Security"])", {{7, "Timer"}}, 0,
            1},
        {"an object without a name ends the list", R"(["Timer", {"level": 3}, "Security"])", {{7, "Timer"}}, 0, 1},
        {"a negative level ends the list", R"([{"name": "Database", "level": -1}, "Timer"])", {}, 0, 1},
        {"a level that is no number ends the list", R"([{"name": "Database", "level": "high"}])", {}, 0, 1},
        {"a null name ends the list", R"([{"name": null, "level": 3}])", {}, 0, 1},
        {"a text level that is a number", R"([{"name": "Database", "level": "3"}])", {{3, "Database"}}, 0, 0},
        {"not an array", R"("HttpTraffic")", {}, 0, 1},
        {"an object", R"({"name": "HttpTraffic", "level": 7})", {}, 0, 1},
        {"null", "null", {}, 0, 1},
        {"empty", "[]", {}, 0, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        // Level 7 differs from the default 6, so a bare name shows that it takes the level given
        // in the file.
        const OverridesReader reader(R"({"loggingLevel": 7, "loggingChannels": )" + each.channels + "}");
        EXPECT_EQ(reader.overrides().loggingChannels, each.expected);
        EXPECT_EQ(reader.count(skipWarning), each.skipped);
        EXPECT_EQ(reader.count(channelWarning + " Exception: "), each.ended);
        // The sum leaves no room for other lines, such as a skip reported after the list has
        // ended.
        EXPECT_EQ(static_cast<long>(reader.lines().size()), each.skipped + each.ended);
    }
}

TEST(EnvironmentOverridesReader, aNameAloneTakesTheDefaultLevelWhenNoneIsGiven)
{
    // The file gives no loggingLevel, so the channel gets 6, the same default that expectDefaults
    // states.
    const OverridesReader reader(R"({"loggingChannels": ["Database"]})");
    EXPECT_EQ(reader.overrides().loggingChannels, (std::vector<LogChannelLevel>{{6, "Database"}}));
}

TEST(EnvironmentOverridesReader, endpointsAreReadInKeyOrderUntilANullValue)
{
    struct Case {
        const char* label;
        std::string endpoints;
        std::unordered_map<std::string, std::string> expected;
        bool warned;
    };
    // Members are visited in sorted key order, not as written. In the first row auth is therefore
    // read although it stands behind the null, then users stops the reading with a warning, and
    // zeta is never reached. Endpoints read before the stop are kept. A null in place of the whole
    // object counts as absent and does not warn, unlike an array or a text.
    const std::vector<Case> cases = {
        {"a null member ends the reading", R"({"users": null, "auth": "auth.example.test", "zeta": "z"})",
            {{"auth", "auth.example.test"}}, true},
        {"values become texts", R"({"auth": "a", "port": 8080, "secure": true})",
            {{"auth", "a"}, {"port", "8080"}, {"secure", "true"}}, false},
        {"not an object", R"(["auth"])", {}, true},
        {"a text", R"("auth")", {}, true},
        {"null", "null", {}, false},
        {"empty", "{}", {}, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        const OverridesReader reader(R"({"loggingChannels": [], "endpoints": )" + each.endpoints + "}");
        EXPECT_EQ(reader.overrides().endpoints, each.expected);
        EXPECT_EQ(reader.count(endpointWarning + " Exception: "), each.warned ? 1 : 0);
        EXPECT_EQ(reader.lines().size(), each.warned ? 1U : 0U);
    }
}

TEST(EnvironmentOverridesReader, theUpdateChannelAndTheSplitSwitch)
{
    const OverridesReader given(R"({"loggingChannels": [], "updateChannel": "beta", "splitClientLogs": true})");
    ASSERT_TRUE(given.overrides().updateChannel.hasValue());
    EXPECT_EQ(given.overrides().updateChannel.value(), "beta");
    EXPECT_TRUE(given.overrides().splitClientLogs);

    // A null behaves like an absent member and leaves both defaults in place.
    const OverridesReader nulls(R"({"loggingChannels": [], "updateChannel": null, "splitClientLogs": null})");
    EXPECT_FALSE(nulls.overrides().updateChannel.hasValue());
    EXPECT_FALSE(nulls.overrides().splitClientLogs);

    // The quoted word must not turn the switch on merely by being a text that is not empty.
    const OverridesReader text(R"({"loggingChannels": [], "splitClientLogs": "false"})");
    EXPECT_FALSE(text.overrides().splitClientLogs);
}

// Writes the process's environment.json in the common folder of a fresh process.
void writeEnvironmentFile(const std::string& content)
{
    const std::string& path = service_library::vessaEnvironmentFilePath();
    // An output stream creates the file but not the folders above it, so these must exist first.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the caller goes on to read it.
    std::ofstream(path) << content;
}

TEST(EnvironmentOverrides, concurrentFirstCallersShareOneRead)
{
    test_support::runInFreshProcess([] {
        // The zero makes a read log exactly one warning, and the empty array keeps the channels
        // silent, so the number of captured lines equals the number of reads.
        writeEnvironmentFile(R"({"maxLogFiles": 0, "loggingChannels": []})");
        DefaultLoggerCapture capture;

        // One slot for each thread, allocated up front: the threads write to different elements
        // and the vector does not move under them.
        std::vector<const EnvironmentOverrides*> seen(8, nullptr);
        std::vector<std::thread> callers;
        for (std::size_t index = 0; index < seen.size(); ++index) {
            // The index is captured by value because the loop changes it while threads are
            // running; the vector can be captured by reference because the joins below end the
            // threads before it goes away.
            callers.emplace_back([&seen, index] { seen[index] = &environmentOverrides(); });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }

        // Equal addresses show that all eight callers got the same object, and the single log line
        // shows that the file was read once. The 5 is the replacement for the zero in the file.
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const auto* each) { return each == seen.front(); }));
        EXPECT_EQ(seen.front()->maxLogFiles, 5);
        EXPECT_EQ(capture.texts().size(), 1U);
    });
}

TEST(EnvironmentOverrides, theHttpTrafficChannelEnablesLevelsUpToItsOwn)
{
    test_support::runInFreshProcess([] {
        // HttpTraffic appears twice, first by name alone with the level 7 from loggingLevel, then
        // as an object with level 8. Since 8 stays disabled, the first entry decides, and neither
        // the later one nor Database at 8 raises the limit.
        writeEnvironmentFile(R"({"loggingLevel": 7, "loggingChannels": ["HttpTraffic",
            {"name": "Database", "level": 8}, 5, {"name": "HttpTraffic", "level": 8}]})");
        EXPECT_TRUE(isChannelLoggingEnabled(6));
        EXPECT_TRUE(isChannelLoggingEnabled(7));
        EXPECT_FALSE(isChannelLoggingEnabled(8));
    });
}

TEST(EnvironmentOverrides, withoutHttpTrafficNoLevelIsEnabled)
{
    test_support::runInFreshProcess([] {
        // Even level 1 is refused: the level of another channel does not count for HttpTraffic,
        // and the default level 6 does not step in for the absent entry.
        writeEnvironmentFile(R"({"loggingChannels": [{"name": "Database", "level": 8}]})");
        EXPECT_FALSE(isChannelLoggingEnabled(1));
    });
}

} // namespace
} // namespace zel::environment
