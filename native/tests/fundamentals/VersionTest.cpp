/*
 * Covers the parsing of versions, their two text forms and their order. Parsing can fail in two
 * ways, by the number of pieces or by a piece that is no number, and each has its own message.
 */
#include "zel/fundamentals/Version.h"

#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::fundamentals {
namespace {

TEST(VersionParse, acceptsTwoToFourNumbers)
{
    struct Case {
        std::string text;
        Version version;
    };
    // Each part is read as an int and then reduced to 16 bits: 70000 - 65536 = 4464, 65536 becomes
    // 0 and -1 becomes 65535. Parts that are not given are zero.
    const std::vector<Case> cases{
        {"1.2", {1, 2, 0, 0}}, {"1.2.3", {1, 2, 3, 0}}, {"1.2.3.4", {1, 2, 3, 4}},
        {"1..2", {1, 2, 0, 0}}, // empty pieces are skipped
        {".1.2.", {1, 2, 0, 0}}, {"70000.1", {4464, 1, 0, 0}}, // the low 16 bits are kept
        {"65536.-1", {0, 65535, 0, 0}}, {" 7.+8", {7, 8, 0, 0}}, // leading space and sign as for an int
        {"10.0.19041.1rc", {10, 0, 19041, 1}}, // the number stops at the first non-digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Version::parse(c.text), c.version) << c.text;
    }
}

TEST(VersionParse, refusesTheWrongNumberOfPieces)
{
    // Empty pieces are dropped before counting, so "1.." has one piece and "..." has none.
    for (const std::string text : {"1", "1.2.3.4.5", "", "...", "1.."}) {
        try {
            (void)Version::parse(text);
            ADD_FAILURE() << "parsed '" << text << "'";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(),
                "The version '" + text + "' does not conform to the format Major.Minor.[Patch.Build].");
        }
    }
}

TEST(VersionParse, refusesPiecesThatAreNoNumber)
{
    // 99999999999 does not fit an int and is refused, unlike 70000 above, which fits and is only
    // cut. A sign without digits is no number either.
    for (const std::string text : {"1.x", "a.2.3", "1.2.99999999999", "1.-"}) {
        try {
            (void)Version::parse(text);
            ADD_FAILURE() << "parsed '" << text << "'";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Failed to convert the version '" + text + "' to integers.");
            EXPECT_FALSE(error.rootException().empty()); // the conversion's own error is kept
        }
    }
}

TEST(VersionText, fullAndShortForms)
{
    const Version version{1, 2, 3, 4};
    EXPECT_EQ(version.toString(true), "1.2.3.4");
    EXPECT_EQ(version.toString(false), "1.2.3");
    EXPECT_EQ(fmt::format("{}", version), "1.2.3.4");
    EXPECT_EQ(fmt::format("{:f}", version), "1.2.3.4");
    // The s letter leaves out the build number; without a letter the full form is written.
    EXPECT_EQ(fmt::format("{:s}", version), "1.2.3");
    EXPECT_EQ(fmt::format("{}", Version{}), "0.0.0.0");
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), version), fmt::format_error);
}

TEST(VersionOrder, comparesPartByPartFromMajor)
{
    // The extra parentheses keep the macro from taking the commas within the braces as separators
    // of its arguments.
    EXPECT_LT((Version{1, 2, 3, 4}), (Version{1, 2, 4, 0}));
    // A higher major number wins even over the largest possible minor number.
    EXPECT_LT((Version{1, 65535, 0, 0}), (Version{2, 0, 0, 0}));
    EXPECT_EQ(Version::parse("1.2"), (Version{1, 2, 0, 0}));
}

} // namespace
} // namespace zel::fundamentals
