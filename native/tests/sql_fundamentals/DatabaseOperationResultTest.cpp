/*
 * Pins down how DatabaseOperationResult splits into success and failure, how a number outside it
 * is refused and how its values are formatted.
 */
#include "zel/sql_fundamentals/DatabaseOperationResult.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::sql_fundamentals {
namespace {

TEST(DatabaseOperationResult, successfulUpToRetrievedAndFailedFromMissingEntity)
{
    const std::vector<std::pair<DatabaseOperationResult, bool>> cases = {
        {DatabaseOperationResult::None, true},
        {DatabaseOperationResult::AlreadyUpToDate, true},
        {DatabaseOperationResult::Inserted, true},
        {DatabaseOperationResult::Updated, true},
        {DatabaseOperationResult::Removed, true},
        {DatabaseOperationResult::Retrieved, true},
        {DatabaseOperationResult::MissingEntity, false},
        {DatabaseOperationResult::NoRecordsModified, false},
        {DatabaseOperationResult::InvalidData, false},
    };
    for (const auto& [result, successful] : cases) {
        // The unary plus promotes the underlying value to int, so a failure message shows a number
        // even if that type is as narrow as a char.
        EXPECT_EQ(isSuccessful(result), successful) << +fundamentals::toUnderlying(result);
    }
}

TEST(DatabaseOperationResult, aNumberOutsideTheEnumerationIsAConversionError)
{
    try {
        // InvalidData is 8, so 9 is the first number past the range; the check throws rather than
        // counting it as success or failure.
        static_cast<void>(isSuccessful(static_cast<DatabaseOperationResult>(9)));
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type DatabaseOperationResult(9) to its weak type "
            "mapping.");
    }
}

// A plain {} gives the name, f the number with the name and r the number alone. Retrieved has no
// name to give, so r yields 5 while {} throws.
TEST(DatabaseOperationResult, namesEveryValueButRetrieved)
{
    EXPECT_EQ(fmt::format("{}", DatabaseOperationResult::AlreadyUpToDate), "AlreadyUpToDate");
    EXPECT_EQ(fmt::format("{:f}", DatabaseOperationResult::InvalidData), "8 (InvalidData)");
    EXPECT_EQ(fmt::format("{:r}", DatabaseOperationResult::Retrieved), "5");
    EXPECT_THROW(static_cast<void>(fmt::format("{}", DatabaseOperationResult::Retrieved)), std::logic_error);
}

} // namespace
} // namespace zel::sql_fundamentals
