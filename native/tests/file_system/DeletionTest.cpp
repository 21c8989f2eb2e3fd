/*
 * Checks on a real temporary folder how files, folder trees and links are deleted, and what is
 * left when a deletion is refused or fails. Each test builds a small tree, takes write bits away
 * where that matters, calls the deletion and then looks at disk contents, permission bits and
 * logger lines. Cases that depend on permissions first hand the tree over and run the deletion
 * through checkUnprivileged, because root ignores missing write bits. The fixture's destructor
 * gives folders their write bits back, so a test may leave locked ones behind.
 */
#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zel::file_system {
namespace {

using namespace fixtures;

// ---- deleteFile

using DeleteFileTest = DeleteMoveCopyTest;

TEST_F(DeleteFileTest, aMissingFileCountsAsDeleted)
{
    const std::string file = at("missing.txt");
    deleteFile(Path(file));
    EXPECT_TRUE(fileSystemLine("File " + file + " does not exist. Treat as successful delete."));
}

// A missing file counts as deleted, so the refusal has to come before any look at the disk.
// Otherwise "a.txt", normally absent from the working directory, would pass as a success while the
// real file stays.
TEST_F(DeleteFileTest, aRelativePathIsRefused)
{
    const std::string file = folder.writeFile("a.txt", "a");
    try {
        deleteFile(Path("a.txt"));
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("Specific Reason: Path is not absolute."), std::string::npos);
    }
    EXPECT_TRUE(present(file));
}

TEST_F(DeleteFileTest, aFileUrlDeletesTheLocalFileAndTheLogNamesTheUrl)
{
    const std::string file = folder.writeFile("a.txt", "a");
    const std::string url = "file://" + file;
    deleteFile(Path(url));
    EXPECT_FALSE(present(file));
    EXPECT_TRUE(fileSystemLine("Deleted file: " + url));
}

TEST_F(DeleteFileTest, aLinkIsRemovedItselfAndItsTargetKeepsContentAndPermissions)
{
    const std::string target = folder.writeFile("target.txt", "kept");
    // The mode is set apart from the usual one so that a chmod that followed the link would show
    // up in the last check.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    makeLink(target, at("link"));
    makeLink(at("gone"), at("dangling"));

    deleteFile(Path(at("link")));
    deleteFile(Path(at("dangling")));

    // The check uses lstat, so a dangling link still counts as present. False here means that the
    // link itself is gone.
    EXPECT_FALSE(present(at("link")));
    EXPECT_FALSE(present(at("dangling")));
    EXPECT_EQ(contentOf(target), "kept");
    EXPECT_EQ(modeOf(target), 0444);
}

TEST_F(DeleteFileTest, aFileInAReadOnlyFolderIsDeletedAndTheFolderGetsItsPermissionsBack)
{
    const std::string file = folder.writeFile("locked/a.txt", "a");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    test_support::handOver(folder.path());
    // Removing a name needs write permission on the folder, not on the file. With 0555 the
    // deletion must unlock the folder for a moment and then put the mode back.
    ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);

    EXPECT_TRUE(test_support::checkUnprivileged([&] {
        deleteFile(Path(file));
        return !present(file);
    }));
    EXPECT_FALSE(present(file));
    EXPECT_EQ(modeOf(at("locked")), 0555);
}

// ---- deleteDirectory and its steps

using DeleteDirectoryTest = DeleteMoveCopyTest;

TEST_F(DeleteDirectoryTest, aTreeWithReadOnlyAndNestedEntriesGoesCompletely)
{
    folder.writeFile("p/root/a.txt", "a");
    folder.writeFile("p/root/.hidden", "h");
    folder.writeFile("p/root/sub/b.txt", "b");
    folder.writeFile("p/root/sub/deeper/c.txt", "c");
    makeFolder(at("p/root/empty"));
    ASSERT_EQ(::chmod(at("p/root/a.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(at("p/root/sub/deeper/c.txt").c_str(), 0400), 0);
    test_support::handOver(folder.path());
    // None of the three folders keeps a write bit. Each one has to be made writable before its
    // entries can leave it, and a folder must itself be writable to move to another parent.
    ASSERT_EQ(::chmod(at("p/root/sub/deeper").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(at("p/root/sub").c_str(), 0500), 0);
    ASSERT_EQ(::chmod(at("p/root").c_str(), 0555), 0);

    EXPECT_TRUE(test_support::checkUnprivileged([&] {
        deleteDirectory(at("p/root"), false);
        return true;
    }));

    EXPECT_FALSE(present(at("p/root")));
    // Entries pass through p on their way out, for example as a.txt plus eight letters, so an
    // empty p also shows that no renamed entry was left behind.
    EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{});
    // The log lines are expected only when the tests do not run as root; the disk checks above
    // hold either way.
    if (!test_support::runningAsRoot()) {
        EXPECT_TRUE(defaultLine("The directory '" + at("p/root") + "' was deleted recursively."));
        EXPECT_TRUE(fileSystemLine("Making the directory '" + at("p/root") + "' writable prior to deletion."));
        // Entries went through the parent under their name and eight capitals; the root went in place.
        EXPECT_TRUE(anyDefaultLineMatches(std::regex("Moving '.*/p/root/a\\.txt' to '.*/p/a\\.txt[A-Z]{8}'\\.")));
        EXPECT_TRUE(fileSystemLine("Attempting to delete object '" + at("p/root") + "'."));
    }
}

TEST_F(DeleteDirectoryTest, anExpectEmptyDeleteOfAFolderWithAFileRefusesAndDeletesNothing)
{
    const std::string file = folder.writeFile("root/a.txt", "a");
    try {
        deleteDirectory(at("root"), true);
        FAIL() << "no error";
    } catch (const DirectoryError& error) {
        EXPECT_NE(std::string(error.what()).find("Specific Reason: Directory is not empty."), std::string::npos);
    }
    EXPECT_EQ(contentOf(file), "a");

    makeFolder(at("empty"));
    deleteDirectory(at("empty"), true);
    EXPECT_FALSE(present(at("empty")));
    EXPECT_TRUE(defaultLine("The directory '" + at("empty") + "' was deleted (it was empty)."));
}

TEST_F(DeleteDirectoryTest, aRootSpelledWithDotsIsDeletedAsTheFolderItNames)
{
    for (const std::string spelling : {"p/root/.", "p/root/./", "p/root/sub/..", "p/./root", "p//root/"}) {
        folder.writeFile("p/root/a.txt", "a");
        folder.writeFile("p/root/sub/b.txt", "b");
        folder.writeFile("p/keep.txt", "keep");
        EXPECT_NO_THROW(deleteDirectory(at(spelling), false)) << spelling;
        EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{"keep.txt"}) << spelling;
    }
    makeFolder(at("real"));
    folder.writeFile("real/keep.txt", "keep");
    makeLink(at("real"), at("p/link"));
    // The kernel reads p/link/. as the folder behind the link. The deletion must reduce it to
    // p/link and remove only the link, or keep.txt would be lost.
    deleteDirectory(at("p/link/."), false);
    EXPECT_FALSE(present(at("p/link")));
    EXPECT_EQ(contentOf(at("real/keep.txt")), "keep");
}

TEST_F(DeleteDirectoryTest, aMissingFolderCountsAsDeletedAndARelativeOneIsRefused)
{
    deleteDirectory(at("missing"), false);
    EXPECT_TRUE(fileSystemLine("Directory '" + at("missing") + "' does not exist. Treating as successful delete."));
    EXPECT_THROW(deleteDirectory("relative/folder", false), DirectoryError);
    EXPECT_THROW(deleteDirectory("", false), DirectoryError);
}

TEST_F(DeleteDirectoryTest, linksInTheTreeGoButWhatTheyPointToStaysUntouched)
{
    const std::string outsideFile = folder.writeFile("outside/file.txt", "precious");
    folder.writeFile("outside/folder/inner.txt", "inner");
    ASSERT_EQ(::chmod(outsideFile.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(at("outside/folder/inner.txt").c_str(), 0444), 0);
    // These modes act as witnesses: making entries writable through a link would change them even
    // if no content were lost.
    ASSERT_EQ(::chmod(at("outside/folder").c_str(), 0555), 0);
    folder.writeFile("p/root/own.txt", "own");
    makeFolder(at("p/root/sub"));
    makeLink(outsideFile, at("p/root/fileLink"));
    makeLink(at("outside/folder"), at("p/root/sub/folderLink"));
    // The text resolves from the link's own folder. From p/root it reaches outside/folder, but
    // after a move up into p it would point above the temporary folder, so it must never be
    // followed.
    makeLink("../../outside/folder", at("p/root/relativeLink"));
    makeLink(at("outside/nothing"), at("p/root/dangling"));

    deleteDirectory(at("p/root"), false);

    EXPECT_FALSE(present(at("p/root")));
    EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{});
    EXPECT_EQ(contentOf(outsideFile), "precious");
    EXPECT_EQ(modeOf(outsideFile), 0444);
    EXPECT_EQ(contentOf(at("outside/folder/inner.txt")), "inner");
    EXPECT_EQ(modeOf(at("outside/folder")), 0555);
    EXPECT_EQ(modeOf(at("outside/folder/inner.txt")), 0444);
}

TEST_F(DeleteDirectoryTest, aLinkGivenAsTheFolderIsRemovedItself)
{
    folder.writeFile("real/keep.txt", "keep");
    makeLink(at("real"), at("link"));
    deleteDirectory(at("link"), false);
    EXPECT_FALSE(present(at("link")));
    EXPECT_EQ(contentOf(at("real/keep.txt")), "keep");

    makeLink(at("real"), at("link2"));
    EXPECT_TRUE(deleteFileOrDirectory(at("link2")));
    EXPECT_FALSE(present(at("link2")));
    EXPECT_EQ(contentOf(at("real/keep.txt")), "keep");
}

TEST_F(DeleteDirectoryTest, aFailureHalfWayKeepsWhatIsLeftAndGivesTheFolderItsPermissionsBack)
{
    // The parent cannot take the entries, so the first move out fails.
    folder.writeFile("p/root/a.txt", "a");
    test_support::handOver(folder.path());
    ASSERT_EQ(::chmod(at("p/root").c_str(), 0555), 0);
    // Unlike deleteFile, which unlocks the folder of its file, deleteDirectory leaves the parent's
    // mode alone, so this lock makes it fail.
    ASSERT_EQ(::chmod(at("p").c_str(), 0555), 0);

    EXPECT_TRUE(test_support::checkUnprivileged([&] {
        try {
            deleteDirectory(at("p/root"), false);
        } catch (const DirectoryError& error) {
            const std::string text = error.what();
            return text.find("Could not remove directory '" + at("p/root") + "'.") != std::string::npos;
        }
        // Reached only when nothing was thrown, which would mean that the deletion wrongly
        // reported success.
        return false;
    }));
    EXPECT_EQ(contentOf(at("p/root/a.txt")), "a");
    EXPECT_EQ(modeOf(at("p/root")), 0555);
    // Only root may be listed: a half-moved entry would appear next to it.
    EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{"root"});
}

TEST_F(DeleteDirectoryTest, anEntryWithANameTooLongForTheRandomLettersIsRemovedInPlace)
{
    // Common file systems allow 255 bytes for a name. 250 plus the eight letters makes 258, so the
    // move aside cannot work.
    const std::string name(250, 'n');
    folder.writeFile("p/root/" + name, "long");
    deleteDirectory(at("p/root"), false);
    EXPECT_FALSE(present(at("p/root")));
    EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{});
}

TEST_F(DeleteDirectoryTest, removeObjectInItsTargetFolderRemovesItInPlace)
{
    folder.writeFile("p/object/x.txt", "x");
    // The trailing slash must not make p look like a different folder from the object's own
    // parent. The object goes with its content, without being moved first.
    internals::removeObject(at("p/object"), at("p/"));
    EXPECT_FALSE(present(at("p/object")));
    EXPECT_TRUE(fileSystemLine("Attempting to delete object '" + at("p/object") + "'."));
}

// ---- deleteFileOrDirectory

using DeleteFileOrDirectoryTest = DeleteMoveCopyTest;

TEST_F(DeleteFileOrDirectoryTest, answersWhetherNothingIsLeft)
{
    EXPECT_TRUE(deleteFileOrDirectory(at("missing")));
    EXPECT_TRUE(fileSystemLine(
        "Attempted to delete a non-existent file or directory. Acting as if delete was successful: " + at("missing")));

    EXPECT_TRUE(deleteFileOrDirectory(folder.writeFile("a.txt", "a")));
    folder.writeFile("tree/sub/b.txt", "b");
    EXPECT_TRUE(deleteFileOrDirectory(at("tree")));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{});

    // A relative path is refused by the deletion, which the answer reports.
    const std::string relative
        = QDir::current().relativeFilePath(QString::fromStdString(folder.writeFile("kept.txt", "k"))).toStdString();
    // The relative path leads from the working directory to an existing file, so false stems from
    // the refusal and cannot be confused with a missing file, which answers true.
    EXPECT_FALSE(deleteFileOrDirectory(relative));
    EXPECT_TRUE(present(at("kept.txt")));
    EXPECT_TRUE(defaultLine("Could not remove '" + relative + "'. Error: ", errorPriority));
}

// Qt would read such a text as another path: the deletion would answer for a path it never touched.
TEST_F(DeleteFileOrDirectoryTest, aPathThatIsNotUtf8IsRefusedAndLeftAlone)
{
    // The bytes 0xff and 0xfe never occur in valid UTF-8. The entries are made with mkdir and
    // std::ofstream, which pass the bytes on unchanged, where a QString would not keep them.
    const std::string tree = folder.path() + "/tree\xff";
    const std::string file = folder.path() + "/file\xfe";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    std::ofstream(tree + "/inner.txt") << "inner";
    std::ofstream(file) << "file";

    try {
        deleteDirectory(tree, false);
        // ADD_FAILURE lets the test go on, while FAIL would return here and skip the removal of
        // these entries at the end.
        ADD_FAILURE() << "no error for the folder";
    } catch (const DirectoryError& error) {
        EXPECT_NE(std::string(error.what()).find("Specific Reason: The path is not UTF-8."), std::string::npos);
    }
    EXPECT_THROW(deleteFile(Path(file)), FileError);
    EXPECT_FALSE(deleteFileOrDirectory(tree));
    EXPECT_FALSE(deleteFileOrDirectory(file));
    EXPECT_TRUE(present(tree + "/inner.txt"));
    EXPECT_TRUE(present(file));
    ::unlink((tree + "/inner.txt").c_str());
    ::rmdir(tree.c_str());
    ::unlink(file.c_str());
}

} // namespace
} // namespace zel::file_system
