/*
 * Checks the conversion between process exit numbers and ReturnCode. toReturnCode takes the low
 * byte as a signed number and throws std::logic_error when no code has it; formatReturnCodeNumber
 * writes the signed number as text. One test walks the whole signed byte range, and the others
 * check wrapped values and the wording of the refusal.
 */
#include "zel/fundamentals/ReturnCode.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace zel::fundamentals {
namespace {

// Numbers inside the range from -56 to 3 that have no code. The range has 60 numbers, and without
// these five 55 remain.
const std::set<int> gaps{-15, -26, -28, -29, -38};

TEST(ToReturnCode, acceptsExactlyTheFiftyFiveCodes)
{
    int accepted = 0;
    for (int number = -128; number <= 127; ++number) {
        const bool isCode = number >= -56 && number <= 3 && !gaps.contains(number);
        if (isCode) {
            EXPECT_EQ(static_cast<int>(toReturnCode(number)), number);
            ++accepted;
        } else {
            EXPECT_THROW((void)toReturnCode(number), std::logic_error) << number;
        }
    }
    EXPECT_EQ(accepted, 55);
}

TEST(ToReturnCode, readsTheLowByteAsSigned)
{
    // Only the low byte counts: 255 is read as -1, 256 as 0, 235 as 235 - 256 = -21, and
    // 0x7FFFFF03 as 3.
    EXPECT_EQ(toReturnCode(255), ReturnCode::SentMessage);
    EXPECT_EQ(toReturnCode(256), ReturnCode::Successful);
    EXPECT_EQ(toReturnCode(243), ReturnCode::InvalidData);
    EXPECT_EQ(toReturnCode(235), ReturnCode::FailedMovingFiles);
    EXPECT_EQ(toReturnCode(-21), ReturnCode::FailedMovingFiles);
    EXPECT_EQ(toReturnCode(0x7FFFFF03), ReturnCode::UpdateNotNeeded);
    EXPECT_EQ(toReturnCode(200), ReturnCode::AuthenticationRequired);
}

TEST(ToReturnCode, namesTheSignedNumberItRefuses)
{
    struct Case {
        int value;
        std::string message;
    };
    // The message gives the number after the byte was read, so 241 is reported as -15 and 128 as
    // -128. The values 4 and -57 lie just outside the two ends.
    const std::vector<Case> cases{
        {-15, "Unrecognized ReturnCode value: -15"},
        {241, "Unrecognized ReturnCode value: -15"},
        {-38, "Unrecognized ReturnCode value: -38"},
        {4, "Unrecognized ReturnCode value: 4"},
        {-57, "Unrecognized ReturnCode value: -57"},
        {128, "Unrecognized ReturnCode value: -128"},
    };
    for (const Case& c : cases) {
        try {
            (void)toReturnCode(c.value);
            ADD_FAILURE() << c.value;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(ReturnCodeNumber, isWrittenSigned)
{
    EXPECT_EQ(formatReturnCodeNumber(ReturnCode::UpdaterAlreadyRunning), "-17");
    EXPECT_EQ(formatReturnCodeNumber(ReturnCode::UpdateNotNeeded), "3");
}

} // namespace
} // namespace zel::fundamentals
