/*
 * Pins UpdateStrategy to the numbers 0 to 8 and their names in both directions, and separates the
 * two failures: text that is no exact name gives an empty result, while formatting a number
 * outside the range throws.
 */
#include "zel/updater_metadata/UpdateStrategy.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace zel::updater_metadata {
namespace {

TEST(UpdateStrategy, eachValueHasItsNumberAndIsWrittenAsItsName)
{
    const std::vector<std::pair<int, std::string>> expected
        = {{0, "Abandon"}, {1, "BackgroundNormal"}, {2, "BackgroundPrefetch"}, {3, "DisplayError"}, {4, "Move"},
            {5, "Normal"}, {6, "Prefetch"}, {7, "Ready"}, {8, "Rollback"}};
    for (const auto& [number, name] : expected) {
        const auto strategy = static_cast<UpdateStrategy>(number);
        EXPECT_EQ(fmt::format("{}", strategy), name) << number;
        EXPECT_EQ(strategyName(strategy), name) << number;
        EXPECT_EQ(strategyFromName(name), strategy) << name;
    }
    EXPECT_EQ(static_cast<int>(UpdateStrategy::Rollback), 8);
    // The specifier picks the form: n gives the name, r the number, and f the number with the name
    // in brackets, so Move gives "Move", "4" and "4 (Move)".
    EXPECT_EQ(fmt::format("{:n} {:r} {:f}", UpdateStrategy::Move, UpdateStrategy::Move, UpdateStrategy::Move),
        "Move 4 4 (Move)");
}

TEST(UpdateStrategy, onlyAnExactNameNamesAStrategy)
{
    for (const std::string text : {"", "move", "MOVE", " Move", "Move ", "Moves", "4", "../Move"}) {
        EXPECT_FALSE(strategyFromName(text).hasValue()) << text;
    }
}

TEST(UpdateStrategy, aNumberOutsideTheEnumerationIsALogicError)
{
    // These are the neighbours of the valid range 0 to 8. FAIL returns from the test, so 9 is
    // tried only once -1 has thrown.
    for (const int number : {-1, 9}) {
        try {
            (void)fmt::format("{}", static_cast<UpdateStrategy>(number));
            FAIL() << number;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                "Unrecognised conversion of the strong enumeration type UpdateStrategy(" + std::to_string(number)
                    + ") to its weak type mapping.");
        }
    }
}

} // namespace
} // namespace zel::updater_metadata
