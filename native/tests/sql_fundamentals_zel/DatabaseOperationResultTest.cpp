/*
 * Pins down which numeric values of the result enumeration count as success and how each format
 * specifier prints a result. The tests compare against fixed numbers and texts, so renumbering or
 * renaming an enumerator they use shows up here.
 */
#include "zel/sql_fundamentals_zel/DatabaseOperationResult.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>

namespace zel::sql_fundamentals_zel {
namespace {

TEST(DatabaseOperationResultTest, theFirstSixResultsAreSuccessful)
{
    // 0 to 5 give true and 6 to 8 give false, while 9 is the first value past the end and throws.
    for (int value = 0; value <= 8; ++value) {
        EXPECT_EQ(isSuccessful(static_cast<DatabaseOperationResult>(value)), value <= 5) << value;
    }
    try {
        static_cast<void>(isSuccessful(static_cast<DatabaseOperationResult>(9)));
        FAIL() << "9 is no result.";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type DatabaseOperationResult(9) to its weak type "
            "mapping.");
    }
}

TEST(DatabaseOperationResultTest, formatsByTheStrongEnumerationLetters)
{
    const auto result = DatabaseOperationResult::Inserted;
    EXPECT_EQ(fmt::format("{}", result), "Inserted");
    EXPECT_EQ(fmt::format("{:n}", result), "Inserted");
    EXPECT_EQ(fmt::format("{:d}", result), "Inserted");
    EXPECT_EQ(fmt::format("{:r}", result), "2");
    EXPECT_EQ(fmt::format("{:f}", DatabaseOperationResult::NoRecordsModified), "7 (NoRecordsModified)");
    // fmt::runtime puts off the check of the format string, so the unknown specifier fails while
    // the test runs and not while it compiles.
    EXPECT_THROW(static_cast<void>(fmt::format(fmt::runtime("{:x}"), result)), fmt::format_error);
    // Retrieved has a number but no name.
    EXPECT_EQ(fmt::format("{:r}", DatabaseOperationResult::Retrieved), "5");
    EXPECT_THROW(static_cast<void>(fmt::format("{}", DatabaseOperationResult::Retrieved)), std::logic_error);
}

} // namespace
} // namespace zel::sql_fundamentals_zel
