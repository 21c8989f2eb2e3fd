// The settings that tests give the launcher through the environment are read alike: whole seconds
// in decimal digits only, within each setting's range; anything else leaves the built-in value.
// C's forms of numbers ("0600" octal, "0x3c"), a sign or a space are no whole seconds here.

#include "zel/launcher/FrontendLoadWatch.h"
#include "zel/launcher/SingleInstanceRun.h"
#include "zel/launcher_application/ShutdownController.h"

#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zel::launcher {
namespace {

using std::chrono::seconds;

struct Setting {
    const char* variable;
    long lowest;
    long highest;
    seconds builtIn;
    std::function<seconds()> read;
};

TEST(WholeNumberSettings, theThreeSettingsReadDecimalDigitsOnlyWithinTheirRanges)
{
    const std::vector<Setting> settings{
        {FrontendLoadWatch::timeoutVariable, 1, 3600, seconds(15),
            [] { return FrontendLoadWatch::timeoutFromEnvironment(); }},
        {launcher_application::ShutdownController::headlessQuitDelayVariable, 1, 3600, seconds(30),
            [] {
                return launcher_application::ShutdownController(seconds(5), nullptr)
                    .delayAfterGameLaunch("steam", true);
            }},
        {"ZEL_SINGLE_INSTANCE_WAIT_SECONDS", 1, 29, seconds(30), [] { return shutdownWaits().answer; }},
    };
    struct Value {
        std::optional<std::string> text;
        // The number the text names, when it is one.
        std::optional<long> number;
    };
    const std::vector<Value> values{
        {"20", 20},
        {"0600", 600},
        {"010", 10},
        {"09", 9},
        {"1", 1},
        {"29", 29},
        {"30", 30},
        {"3600", 3600},
        {"3601", 3601},
        {"0", 0},
        {"0x3c", std::nullopt},
        {" 20", std::nullopt},
        {"20 ", std::nullopt},
        {"+20", std::nullopt},
        {"-20", std::nullopt},
        {"2e1", std::nullopt},
        {"20s", std::nullopt},
        {"\xef\xbc\x92\xef\xbc\x90", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Setting& setting : settings) {
        for (const Value& value : values) {
            SCOPED_TRACE(std::string(setting.variable) + "=" + value.text.value_or("(unset)"));
            const test_support::ScopedEnvironmentVariable variable(setting.variable, value.text);
            const bool inRange = value.number && *value.number >= setting.lowest && *value.number <= setting.highest;
            EXPECT_EQ(setting.read(), inRange ? seconds(*value.number) : setting.builtIn);
        }
    }
}

} // namespace
} // namespace zel::launcher
