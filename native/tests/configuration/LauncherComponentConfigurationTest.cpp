/*
 * Feeds documents to LauncherComponentConfiguration::update and checks the version, the thresholds
 * and the log lines that result. Each case starts from a holder already filled by an earlier
 * document, so a member that the new document does not supply has to become empty and not keep its
 * old value. Problems in the document are logged, not thrown.
 */
#include "zel/configuration/LauncherComponentConfiguration.h"

#include "zel/json/Parsing.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::configuration {
namespace {

using fundamentals::SupportedPlatform;

TEST(LauncherComponentConfiguration, eachUpdateReplacesBothMembersFromTheDocument)
{
    struct UpdateCase {
        const char* label;
        std::string document;
        fundamentals::Optional<std::string> version;
        fundamentals::Optional<SmartLoginThresholds> thresholds;
        std::vector<std::string> lines;
    };
    // One bad entry discards the whole table of thresholds: with an empty platform name beside a
    // valid "steam", no thresholds are expected. The version is read independently, so "9" is kept
    // although its thresholds fail.
    const std::vector<UpdateCase> cases = {
        {"version and thresholds", R"({"version": "7", "content": {"smartLoginPlatforms": {"steam": 500, "epic": 0}}})",
            std::string("7"), SmartLoginThresholds{{SupportedPlatform("steam"), 500}, {SupportedPlatform("epic"), 0}},
            {}},
        {"empty document", "{}", {}, {}, {"The remote configuration does not have 'version' key."}},
        {"content without thresholds", R"({"version": "8", "content": {}})", std::string("8"), {},
            {"The remote configuration does not have 'smartLoginPlatforms' key."}},
        {"threshold that is no number", R"({"version": "9", "content": {"smartLoginPlatforms": {"steam": "many"}}})",
            std::string("9"), {}, {"Failed to extract 'smartLoginPlatforms': Error Message: Cannot convert the value"}},
        {"empty platform name", R"({"content": {"smartLoginPlatforms": {"": 3, "steam": 1}}})", {}, {},
            {"The remote configuration does not have 'version' key.",
                "Failed to extract 'smartLoginPlatforms': Error Message: Supported platform value cannot be empty"}},
        {"content that is no object", R"({"version": "10", "content": [1]})", std::string("10"), {},
            {"Failed to extract 'content': Error Message: The value 'content'"}},
    };
    for (const UpdateCase& each : cases) {
        SCOPED_TRACE(each.label);
        LauncherComponentConfiguration holder;
        // Old values for both members, so that a stale one would show up below.
        holder.update(
            json::parseObject(std::string(R"({"version": "old", "content": {"smartLoginPlatforms": {"niv": 1}}})"))
                .value());
        // Created after the first update, so that only the second one is under test.
        test_support::DefaultLoggerCapture capture;

        holder.update(json::parseObject(each.document).value());

        EXPECT_EQ(holder.version(), each.version);
        EXPECT_EQ(holder.smartLoginThresholds().hasValue(), each.thresholds.hasValue());
        // value() is compared only when both sides hold one; a mismatch has already been reported
        // above.
        if (each.thresholds.hasValue() && holder.smartLoginThresholds().hasValue()) {
            EXPECT_EQ(holder.smartLoginThresholds().value(), each.thresholds.value());
        }
        const auto lines = test_support::logLines(capture);
        // Stops the test here on a different count, since the loop indexes both lists.
        ASSERT_EQ(lines.size(), each.lines.size());
        for (std::size_t index = 0; index < lines.size(); ++index) {
            // Only the start is compared, which leaves the rest of a JSON error message free to
            // vary.
            EXPECT_TRUE(lines[index].starts_with(each.lines[index])) << lines[index];
        }
    }
}

} // namespace
} // namespace zel::configuration
