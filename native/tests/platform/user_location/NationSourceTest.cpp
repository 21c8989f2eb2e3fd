/*
 * Checks that the user's nation is read from the territory in the locale variables and given as a
 * three-letter code. Table rows set or unset LC_ALL, LC_ADDRESS and LANG and compare the whole
 * answer, and a second test checks the code conversion by itself.
 */
#include "platform/user_location/NationSource.h"

#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::user_location {
namespace {

using zel::test_support::ScopedEnvironmentVariable;

// The values of the three variables for one case, where nullopt stands for a variable that is not
// set.
struct LocaleCase {
    std::optional<std::string> all;
    std::optional<std::string> address;
    std::optional<std::string> lang;
    NationAnswer expected;
};

TEST(NationSourceTest, theNationIsTheTerritoryOfTheAddressLocale)
{
    // In the third row all three variables are set and LC_ALL wins, giving AUT. Without it
    // LC_ADDRESS beats LANG and gives USA. A script is passed over, as in sr_Latn_RS. A name
    // without a territory, such as en, differs from one whose territory has no code, such as
    // en_XX.
    const LocaleCase cases[] = {
        {std::nullopt, std::nullopt, "pl_PL.UTF-8", {errorNone, "POL"}},
        {std::nullopt, "en_US.UTF-8", "pl_PL.UTF-8", {errorNone, "USA"}},
        {"de_AT@euro", "en_US.UTF-8", "pl_PL.UTF-8", {errorNone, "AUT"}},
        {std::nullopt, std::nullopt, "sr_Latn_RS", {errorNone, "SRB"}},
        {std::nullopt, std::nullopt, "fr_ca", {errorNone, "CAN"}},
        {std::nullopt, std::nullopt, "C.UTF-8", {errorNoNation, ""}},
        {std::nullopt, std::nullopt, "POSIX", {errorNoNation, ""}},
        {std::nullopt, std::nullopt, "en", {errorNoNation, ""}},
        {std::nullopt, std::nullopt, "es_419", {errorUnknownNation, ""}},
        {std::nullopt, std::nullopt, "en_XX.UTF-8", {errorUnknownNation, ""}},
    };
    for (const LocaleCase& localeCase : cases) {
        // These need names: an unnamed temporary would end with its own statement, before
        // userNation is called. They end with each pass, ahead of the next row.
        const ScopedEnvironmentVariable all("LC_ALL", localeCase.all);
        const ScopedEnvironmentVariable address("LC_ADDRESS", localeCase.address);
        const ScopedEnvironmentVariable lang("LANG", localeCase.lang);
        EXPECT_EQ(userNation(), localeCase.expected)
            << localeCase.lang.value_or("") << " " << localeCase.all.value_or("");
    }
}

TEST(NationSourceTest, twoLetterCodesMapToThreeLetterCodes)
{
    EXPECT_EQ(alpha3OfAlpha2("AD"), "AND");
    EXPECT_EQ(alpha3OfAlpha2("gb"), "GBR");
    EXPECT_EQ(alpha3OfAlpha2("ZW"), "ZWE");
    // An unknown pair, a code that already has three letters and an empty text all give an empty
    // result.
    EXPECT_EQ(alpha3OfAlpha2("ZZ"), "");
    EXPECT_EQ(alpha3OfAlpha2("POL"), "");
    EXPECT_EQ(alpha3OfAlpha2(""), "");
}

} // namespace
} // namespace platform::user_location
