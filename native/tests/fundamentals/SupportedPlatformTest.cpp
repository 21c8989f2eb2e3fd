/*
 * Checks that a platform is a non-empty text that defaults to "unknown", and that comparison and
 * order follow the text.
 */
#include "zel/fundamentals/SupportedPlatform.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"

#include <gtest/gtest.h>

#include <map>

namespace zel::fundamentals {
namespace {

TEST(SupportedPlatform, aDefaultValueIsTheUnknownPlatform)
{
    EXPECT_EQ(SupportedPlatform{}.value(), "unknown");
    EXPECT_EQ(SupportedPlatform{}, platforms::unknown);
}

TEST(SupportedPlatform, anEmptyTextIsRefused)
{
    const std::string empty;
    // One entry passes a named string, the other a temporary, since the two may reach different
    // constructors. Wrapping them in functions delays the construction until it runs inside the
    // try block.
    for (const auto& construct : {std::function<void()>{[&] { (void)SupportedPlatform{empty}; }},
             std::function<void()>{[] { (void)SupportedPlatform{std::string{}}; }}}) {
        try {
            construct();
            ADD_FAILURE() << "an empty platform was made";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Supported platform value cannot be empty");
        }
    }
}

TEST(SupportedPlatform, ordersByTextAsAMapKey)
{
    // Inserted after steam, epic still comes first in the map.
    std::map<SupportedPlatform, int> byPlatform{{platforms::steam, 1}, {platforms::epic, 2}, {platforms::niv, 3}};
    EXPECT_EQ(byPlatform.begin()->first, platforms::epic);
    // A key built from plain text finds the entry of the predefined constant.
    EXPECT_EQ(byPlatform.at(SupportedPlatform{std::string{"steam"}}), 1);
    EXPECT_NE(platforms::xboxone, platforms::generic);
    EXPECT_EQ(platforms::test.value(), "test");
}

} // namespace
} // namespace zel::fundamentals
