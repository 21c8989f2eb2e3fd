#include "zel/file_system/DeleteMoveCopy.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::file_system {
namespace {

using namespace fixtures;

using CopyTest = DeleteMoveCopyTest;

TEST_F(CopyTest, aFolderCopyKeepsNamesAsGivenHiddenEntriesAndLinks)
{
    folder.writeFile("Src/Readme.TXT", "r");
    folder.writeFile("Src/.hidden", "h");
    folder.writeFile("Src/Sub/Inner.txt", "i");
    makeFolder(at("Src/Empty"));
    makeLink("Sub/Inner.txt", at("Src/Link"));

    copy(at("Src"), at("Backup/New"));

    EXPECT_EQ(namesIn(at("Backup")), std::vector<std::string>{"New"});
    EXPECT_EQ(namesIn(at("Backup/New")), (std::vector<std::string>{".hidden", "Empty", "Link", "Readme.TXT", "Sub"}));
    EXPECT_EQ(contentOf(at("Backup/New/Sub/Inner.txt")), "i");
    EXPECT_TRUE(isLink(at("Backup/New/Link")));
    EXPECT_EQ(contentOf(at("Src/.hidden")), "h");
    EXPECT_TRUE(defaultLine("Copying directory '" + at("Src") + "' to '" + at("Backup/New") + "'."));
}

TEST_F(CopyTest, namesThatDifferOnlyInCaseAreTwoPaths)
{
    folder.writeFile("Data.txt", "d");
    copy(at("Data.txt"), at("data.txt"));
    EXPECT_EQ(contentOf(at("Data.txt")), "d");
    EXPECT_EQ(contentOf(at("data.txt")), "d");
}

} // namespace
} // namespace zel::file_system
