/*
 * Checks that an environment variable is read as a whole number, with both bounds included, and
 * that a number outside them gives an empty result and is not moved to the nearest bound.
 */
#include "zel/fundamentals/WholeNumberSetting.h"

#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace zel::fundamentals {
namespace {

// Every value outside lowest..highest is empty, whatever the bounds: also bounds below a single
// digit, where a digit larger than the highest must not slip past the overflow guard.
TEST(WholeNumberSetting, answersOnlyNumbersWithinItsBounds)
{
    struct Case {
        long lowest;
        long highest;
        const char* text;
        std::optional<long> expected;
    };
    // Leading zeros do not count: "05" is 5. For 3..7 both digits of "37" lie within the bounds,
    // but the number does not. The last rows assume a 64-bit long: one above LONG_MAX has to be
    // noticed before the sum overflows.
    const std::vector<Case> cases{
        {1, 5, "9", std::nullopt},
        {1, 5, "6", std::nullopt},
        {1, 5, "5", 5},
        {1, 5, "05", 5},
        {1, 5, "1", 1},
        {1, 5, "0", std::nullopt},
        {1, 5, "10", std::nullopt},
        {0, 0, "006", std::nullopt},
        {0, 0, "6", std::nullopt},
        {0, 0, "0", 0},
        {0, 0, "000", 0},
        {0, 9, "9", 9},
        {0, 9, "10", std::nullopt},
        {3, 7, "37", std::nullopt},
        {10, 99, "9", std::nullopt},
        {10, 99, "99", 99},
        {10, 99, "100", std::nullopt},
        {0, LONG_MAX, "9223372036854775807", LONG_MAX},
        {0, LONG_MAX, "9223372036854775808", std::nullopt},
        {0, LONG_MAX - 1, "9223372036854775807", std::nullopt},
    };
    constexpr const char* variable = "ZEL_WHOLE_NUMBER_SETTING_TEST";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lowest) + ".." + std::to_string(c.highest) + " '" + c.text + "'");
        // Sets the variable for this round; the object needs its name to live until the call
        // below.
        const test_support::ScopedEnvironmentVariable value(variable, std::string(c.text));
        EXPECT_EQ(wholeNumberSetting(variable, c.lowest, c.highest), c.expected);
    }
}

} // namespace
} // namespace zel::fundamentals
