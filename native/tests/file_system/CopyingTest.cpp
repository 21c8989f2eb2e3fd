/*
 * Checks what a copy carries over and what it leaves out. Each test builds a source in the
 * fixture's temporary folder, copies it with copy(), copyDirectory() or copyFile(), and compares
 * names and contents on both sides. Covered are hidden entries, empty folders, links, names that
 * differ in case, an entry that vanishes during the copy, and names the caller excludes. The case
 * test needs a file system that tells upper from lower case.
 */
#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"
#include "tests/support/common/CapturingChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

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
    // The target is relative, so the copied link leads to the copy's own Sub/Inner.txt.
    makeLink("Sub/Inner.txt", at("Src/Link"));

    // Backup does not exist yet; the copy has to create it.
    copy(at("Src"), at("Backup/New"));

    // Nothing but the copy may be left beside it, such as a working folder.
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
    // The target must not be taken for the source itself, which would leave just one file.
    copy(at("Data.txt"), at("data.txt"));
    EXPECT_EQ(contentOf(at("Data.txt")), "d");
    EXPECT_EQ(contentOf(at("data.txt")), "d");
}

// A file that another writer keeps only while it writes may be gone between the listing of its
// folder and its copy: it was not there to copy, and the copy of the rest goes on.
TEST_F(CopyTest, aFolderCopyLeavesOutAnEntryThatIsGoneByItsCopy)
{
    folder.writeFile("Src/settings.ini", "s");
    folder.writeFile("Src/settings.ini.lock", "writer");
    folder.writeFile("Src/Sub/inner.txt", "i");
    const std::string gone = at("Src/settings.ini.lock");
    // The line comes after the folder's listing and the file's first look, right before its open.
    const test_support::ActionOnLine removal(
        "zel-launcher", "Copying file '" + gone + "'", [&gone] { ASSERT_EQ(::unlink(gone.c_str()), 0); });

    copyDirectory(at("Src"), at("Backup"));

    // Makes sure the file was removed at the intended moment and not missed for some other reason.
    EXPECT_TRUE(removal.ran());
    EXPECT_EQ(namesIn(at("Backup")), (std::vector<std::string>{"Sub", "settings.ini"}));
    EXPECT_EQ(contentOf(at("Backup/Sub/inner.txt")), "i");
    EXPECT_TRUE(defaultLine("Leaving out '" + gone + "', which is gone."));
    // The leniency covers entries found while listing a folder. A missing source that the caller
    // named stays an error, for a folder here and for a file below.
    EXPECT_THROW(copyDirectory(at("Missing"), at("Backup")), DirectoryError) << "the folder itself must be there";
    EXPECT_THROW(copyFile(Path(gone), Path(at("Backup/settings.ini.lock"))), FileError);
}

TEST_F(CopyTest, aFolderCopyLeavesOutTheNamesItIsToldAtAnyDepthWithWhatIsBelowThem)
{
    folder.writeFile("Src/kept.txt", "k");
    // The same name is a file at the top and a folder further down, so the filter has to be asked
    // for both kinds and at each depth.
    folder.writeFile("Src/skip", "top");
    folder.writeFile("Src/Sub/skip/below.txt", "below");
    folder.writeFile("Src/Sub/kept.txt", "k");

    // The filter gets the bare name of an entry, not its path.
    copyDirectory(at("Src"), at("Backup"), [](const std::string& name) { return name == "skip"; });

    EXPECT_EQ(namesIn(at("Backup")), (std::vector<std::string>{"Sub", "kept.txt"}));
    // The excluded folder is not even created empty.
    EXPECT_EQ(namesIn(at("Backup/Sub")), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(contentOf(at("Src/Sub/skip/below.txt")), "below");
}

} // namespace
} // namespace zel::file_system
