/*
 * Files and folders are put in place of existing ones by moving, by copying and by the two
 * internal replace functions, and the folder is listed afterwards. What must hold throughout is
 * that the target carries either its complete old content or its complete new content, and that no
 * helper name stays behind beside it. Refusals are provoked with missing sources and with
 * read-only folders. The latter need a check without privileges, because a privileged process
 * ignores permission bits.
 */
#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zel::file_system {
namespace {

using namespace fixtures;

// Replacing what stands at the target, through the operations that do it.
using ReplacementByRenameTest = DeleteMoveCopyTest;

TEST_F(ReplacementByRenameTest, replacesAnExistingFileOrFolderWithoutLeavingAnythingBeside)
{
    folder.writeFile("from.txt", "new");
    folder.writeFile("dir/to.txt", "old");
    move(at("from.txt"), at("dir/to.txt"));
    EXPECT_EQ(contentOf(at("dir/to.txt")), "new");
    EXPECT_FALSE(present(at("from.txt")));

    folder.writeFile("newTree/n.txt", "n");
    folder.writeFile("install/old.txt", "o");
    folder.writeFile("install/deep/old.txt", "o");
    move(at("newTree"), at("install"));
    // The old tree is replaced, not merged: neither "old.txt" nor the folder "deep" survives.
    EXPECT_EQ(namesIn(at("install")), std::vector<std::string>{"n.txt"});
    // The complete listing catches a set-aside old target or a half-finished new one, which a
    // check of the target alone would miss.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"dir", "install"}));

    // Neither "created" nor "below" exists yet, so the move has to make the missing parent folders
    // first.
    move(at("install/n.txt"), at("created/below/n.txt"));
    EXPECT_EQ(contentOf(at("created/below/n.txt")), "n");
    EXPECT_TRUE(defaultLine("Moving '" + at("install/n.txt") + "' to '" + at("created/below/n.txt") + "'."));
}

TEST_F(ReplacementByRenameTest, aCopyReplacesTheTargetOnlyOnceItIsComplete)
{
    folder.writeFile("tree/new.txt", "new");
    folder.writeFile("target/old.txt", "old");
    copyDirectory(at("tree"), at("target"));
    EXPECT_EQ(namesIn(at("target")), std::vector<std::string>{"new.txt"});

    folder.writeFile("a.txt", "new");
    // An unusual mode, so that finding 0640 on the target later shows that the copy took it from
    // the source.
    ASSERT_EQ(::chmod(at("a.txt").c_str(), 0640), 0);
    // Longer than the new content on purpose: writing over it without shortening the file would
    // leave a tail behind "new".
    folder.writeFile("b.txt", "older and longer");
    copyFile(Path(at("a.txt")), Path(at("b.txt")));
    EXPECT_EQ(contentOf(at("b.txt")), "new");
    EXPECT_EQ(modeOf(at("b.txt")), 0640);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a.txt", "b.txt", "target", "tree"}));

    // The source is missing while the target exists. The checks below show that the target is not
    // touched until there is something to put in its place.
    EXPECT_THROW(copyFile(Path(at("missing.txt")), Path(at("b.txt"))), FileError);
    EXPECT_THROW(copyDirectory(at("missing"), at("target")), DirectoryError);
    EXPECT_EQ(contentOf(at("b.txt")), "new");
    EXPECT_EQ(namesIn(at("target")), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a.txt", "b.txt", "target", "tree"}));
}

TEST_F(ReplacementByRenameTest, aFailedMoveLeavesTheTargetIntact)
{
    folder.writeFile("target.txt", "old");
    folder.writeFile("targetTree/t.txt", "old");
    EXPECT_THROW(move(at("missing.txt"), at("target.txt")), FileError);
    // A missing source is reported as a FileError even when the target is a folder, whereas
    // copyDirectory above answers with a DirectoryError.
    EXPECT_THROW(move(at("missing"), at("targetTree")), FileError);
    EXPECT_EQ(contentOf(at("target.txt")), "old");
    EXPECT_EQ(contentOf(at("targetTree/t.txt")), "old");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"target.txt", "targetTree"}));
}

TEST_F(ReplacementByRenameTest, aFolderThatCannotTakeTheSourcesPlaceIsPutBack)
{
    // The source cannot leave its read-only folder, so the exchange is refused.
    folder.writeFile("locked/source/s.txt", "s");
    folder.writeFile("install/t.txt", "old");
    test_support::handOver(folder.path());
    // Mode 0555 takes away the write permission on "locked", and renaming an entry out of a folder
    // needs exactly that permission. It is set after the files are written, since nothing could be
    // added to the folder later without privileges.
    ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);

    EXPECT_TRUE(test_support::checkUnprivileged([&] {
        try {
            move(at("locked/source"), at("install"));
        } catch (const FileError&) {
            return true;
        }
        return false;
    }));
    // Both sides must be as before: the old target is back under its name with its content, and
    // the source has not left its folder.
    EXPECT_EQ(contentOf(at("install/t.txt")), "old");
    EXPECT_EQ(contentOf(at("locked/source/s.txt")), "s");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"install", "locked"}));
}

// Both ways of replacing: the exchange and the two renames a file system without it gets.
struct Way {
    const char* name;
    int (*replace)(const std::string& object, const std::string& target);
};
const std::vector<Way> ways{{"exchange", internals::replaceByRename}, {"two steps", internals::replaceInTwoSteps}};

TEST_F(ReplacementByRenameTest, theReplacedTreeIsRemovedWhereItIsAlsoWithReadOnlyFolders)
{
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        folder.writeFile("p/new/n.txt", "n");
        folder.writeFile("p/install/old.txt", "o");
        folder.writeFile("p/install/locked/deep.txt", "d");
        // A read-only file does not hinder its own removal, since that depends on the folder
        // around it. The folder "locked", made 0555 below, is the hard case: "deep.txt" cannot be
        // removed until the folder is made writable again.
        ASSERT_EQ(::chmod(at("p/install/old.txt").c_str(), 0444), 0);
        test_support::handOver(folder.path());
        ASSERT_EQ(::chmod(at("p/install/locked").c_str(), 0555), 0);

        EXPECT_TRUE(test_support::checkUnprivileged([&] { return way.replace(at("p/new"), at("p/install")) == 0; }));

        // Only the new tree may be left, so the old one has to be gone completely, including its
        // locked folder.
        EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{"install"});
        EXPECT_EQ(namesIn(at("p/install")), std::vector<std::string>{"n.txt"});
        // Nothing went through the parent folder under a name of its own.
        EXPECT_FALSE(anyDefaultLineMatches(std::regex("Moving '")));
        // The next round writes the same paths again, so the tree must go. Unlocking comes first,
        // so that folders still read-only after a failed check cannot stop remove_all.
        unlockAll(at("p"));
        std::filesystem::remove_all(at("p"));
    }
}

TEST_F(ReplacementByRenameTest, theTwoStepsPutTheOldTargetBackWhenTheObjectCannotComeIn)
{
    folder.writeFile("locked/source/s.txt", "s");
    folder.writeFile("install/t.txt", "old");
    test_support::handOver(folder.path());
    ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);

    // Setting the old target aside works, as the outer folder is writable, but taking the source
    // out of "locked" is refused. The function must undo the first step and still return the error
    // of the second, EACCES.
    EXPECT_TRUE(test_support::checkUnprivileged(
        [&] { return internals::replaceInTwoSteps(at("locked/source"), at("install")) == EACCES; }));

    EXPECT_EQ(contentOf(at("install/t.txt")), "old");
    EXPECT_EQ(contentOf(at("locked/source/s.txt")), "s");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"install", "locked"}));
}

} // namespace
} // namespace zel::file_system
