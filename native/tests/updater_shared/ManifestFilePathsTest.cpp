#include "zel/updater_shared/ManifestFilePaths.h"

#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::updater_shared {
namespace {

// However a manifest writes its separators, a path names one file, and every join of it names that
// file in the folder. One written with a separator at its end names no file: a manifest entry may
// not have it, and the move records of earlier updaters that hold such a folder join without it.
TEST(ManifestFilePathsTest, eitherSeparatorAndDoubledOnesNameOneFile)
{
    const struct {
        std::vector<std::string> spellings;
        std::string name;
    } cases[] = {
        {{"a"}, "a"},
        {{"gui/a.js", "gui\\a.js", "gui//a.js", "gui\\\\a.js", "gui/\\a.js", "gui/a.js/"}, "gui/a.js"},
        {{"gui/js/lib/same.js", "gui\\js\\lib\\same.js", "gui\\js//lib/same.js", "gui///js\\lib\\\\same.js"},
            "gui/js/lib/same.js"},
        {{"newgui//b.js", "newgui\\/b.js"}, "newgui/b.js"},
        {{"newgui/", "newgui\\", "newgui//", "newgui\\/", "newgui/\\"}, "newgui"},
        {{"..a\\b.."}, "..a/b.."},
    };
    for (const auto& testCase : cases) {
        for (const auto& spelling : testCase.spellings) {
            SCOPED_TRACE(spelling);
            ASSERT_TRUE(isSafeManifestPath(spelling));
            EXPECT_EQ(normalManifestPath(spelling), testCase.name);
            const bool folderWritten = spelling.back() == '/' || spelling.back() == '\\';
            EXPECT_EQ(isManifestFilePath(spelling), !folderWritten);
            EXPECT_EQ(joinManifestPath("/install/component", spelling).string(), "/install/component/" + testCase.name);
            EXPECT_EQ(joinManifestPath("/install//component/", spelling).string(),
                joinManifestPath("/install/component", spelling).string());
        }
    }
}

TEST(ManifestFilePathsTest, aPathThatLeavesItsFolderIsNeverJoined)
{
    for (const std::string path : {"", "\\x", "/x", "a\\..\\..\\x", "a//..//x", "C:\\x", "."}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(isSafeManifestPath(path));
        EXPECT_FALSE(isManifestFilePath(path));
        EXPECT_THROW(static_cast<void>(joinManifestPath("/install/component", path)), error_handling::TracedError);
    }
}

} // namespace
} // namespace zel::updater_shared
