/*
 * Checks how a switch is blanked in the argument array and how the system's arguments become a
 * list. Blanking leaves an empty text in place, so count and positions stay; reading then drops
 * empty texts.
 */
#include "zel/launcher/CommandLineArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::launcher {
namespace {

std::vector<std::string> texts(ArgumentCopies& copies)
{
    return std::vector<std::string>(copies.argv(), copies.argv() + copies.argc());
}

TEST(CommandLineArguments, blankingEmptiesOnlyTheFirstArgumentHoldingTheText)
{
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    };
    // The text is searched for inside each argument, and a match empties the whole argument, its
    // value included: "--launcher-zel-mod=/mods/a" becomes "", while the later "/mods/b" one
    // stays.
    const std::vector<Case> cases = {
        {"switch alone", {"ZELlauncher", "--launcher-zel-mod", "-windowed"}, {"ZELlauncher", "", "-windowed"}},
        {"with a value", {"ZELlauncher", "--launcher-zel-mod=/mods/a", "--launcher-zel-mod=/mods/b"},
            {"ZELlauncher", "", "--launcher-zel-mod=/mods/b"}},
        {"inside another text", {"x--launcher-zel-mody", "--launcher-zel-mod"}, {"", "--launcher-zel-mod"}},
        {"not there", {"ZELlauncher", "-windowed"}, {"ZELlauncher", "-windowed"}},
    };
    for (const Case& each : cases) {
        ArgumentCopies copies(each.arguments);
        blankArgument(copies.argc(), copies.argv(), "--launcher-zel-mod");
        EXPECT_EQ(texts(copies), each.expected) << each.name;
        // The null pointer that ends the array has to survive the blanking.
        EXPECT_EQ(copies.argv()[copies.argc()], nullptr) << each.name;
    }
    blankArgument(0, nullptr, "--launcher-zel-mod");
}

TEST(CommandLineArguments, theSystemsEmptyArgumentsAreLeftOut)
{
    // The count of 3 leaves out the closing null pointer.
    const char* argv[] = {"ZELlauncher", "", "-windowed", nullptr};
    EXPECT_EQ(getCommandLineArguments(3, argv), (std::vector<std::string>{"ZELlauncher", "-windowed"}));
    EXPECT_TRUE(getCommandLineArguments(0, nullptr).empty());
}

} // namespace
} // namespace zel::launcher
