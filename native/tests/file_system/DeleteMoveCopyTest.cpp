/*
 * Runs deleting, moving and copying against real temporary folders and checks names, contents,
 * modes and log lines afterwards. The helpers look at links themselves where that matters, and the
 * fixture, shared by the suites under several names, builds paths, searches the logs and unlocks
 * folders at the end. Permission tests set modes first and then act inside checkUnprivileged(),
 * because root is not bound by permission bits. A derived fixture adds a second file system, where
 * a move cannot be a plain rename.
 */
#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopyInternals.h"
#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"

#include "tests/file_system/FileSystemTestFixture.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

constexpr int informationPriority = Poco::Message::PRIO_INFORMATION;
constexpr int errorPriority = Poco::Message::PRIO_ERROR;

// Follows links. A file that cannot be opened gives an empty string, so a comparison with some
// text also proves that the file is there.
std::string contentOf(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// lstat does not follow links, so a link whose target is gone still counts as present.
bool present(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// The mask keeps the permission bits and drops the file type: 0100444, a read-only regular file,
// becomes 0444.
mode_t modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool isLink(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The names in the folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // Hidden is needed for names with a leading dot, System for links that lead nowhere. A folder
    // that does not exist gives an empty list too.
    for (const QString& name : QDir(QString::fromStdString(folder))
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        names.push_back(name.toStdString());
    }
    // Sorts by byte value, so a dot comes before capitals and capitals before small letters,
    // whatever order Qt uses.
    std::sort(names.begin(), names.end());
    return names;
}

// The mode is set separately because the umask may take bits away when the folder is created. A
// failed ASSERT leaves this helper, not the calling test.
void makeFolder(const std::string& path, mode_t mode = 0755)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The target is stored as given and not checked, so it may be relative or missing.
void makeLink(const std::string& target, const std::string& link)
{
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// Gives every folder below the path its owner's write bit back, so the temporary folder can go.
void unlockAll(const std::string& path)
{
    QDirIterator entries(
        QString::fromStdString(path), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    ::chmod(path.c_str(), 0755);
    while (entries.hasNext()) {
        const std::string entry = entries.next().toStdString();
        // chmod follows links, so without this check a folder outside the tree could have its mode
        // changed.
        if (!isLink(entry)) {
            ::chmod(entry.c_str(), 0755);
        }
    }
}

class DeleteMoveCopyTest : public fixtures::FileSystemTest {
protected:
    // Runs before the base class gives up the temporary folder, which could not be emptied while
    // folders in it are locked.
    ~DeleteMoveCopyTest() override { unlockAll(folder.path()); }

    std::string at(const std::string& relative) const { return folder.filePath(relative); }

    // Whether a line of the "FileSystem" logger (or the default one) holds the fragment.
    bool fileSystemLine(const std::string& fragment) const
    {
        return hasLine(fileSystemLog, fragment, informationPriority);
    }
    bool defaultLine(const std::string& fragment, int priority = informationPriority) const
    {
        return hasLine(defaultLog, fragment, priority);
    }
    // For lines that contain random letters and so cannot be compared as fixed text. The pattern
    // may match any part of a line.
    bool anyDefaultLineMatches(const std::regex& pattern) const
    {
        // A local copy, so that begin and end belong to the same list.
        const auto messages = defaultLog.messages();
        return std::any_of(messages.begin(), messages.end(),
            [&](const Poco::Message& message) { return std::regex_search(message.getText(), pattern); });
    }
};

// ---- deleteFile

using DeleteFileTest = DeleteMoveCopyTest;

TEST_F(DeleteFileTest, aMissingFileCountsAsDeleted)
{
    const std::string file = at("missing.txt");
    deleteFile(Path(file));
    EXPECT_TRUE(fileSystemLine("File " + file + " does not exist. Treat as successful delete."));
}

TEST_F(DeleteFileTest, aRelativePathIsRefused)
{
    const std::string file = folder.writeFile("a.txt", "a");
    try {
        // The path is not completed from the working directory or any other folder; it is refused
        // as it stands.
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
    // The file's path is absolute, so the URL has three slashes. The log must repeat the URL, not
    // the path made from it.
    const std::string url = "file://" + file;
    deleteFile(Path(url));
    EXPECT_FALSE(present(file));
    EXPECT_TRUE(fileSystemLine("Deleted file: " + url));
}

TEST_F(DeleteFileTest, aLinkIsRemovedItselfAndItsTargetKeepsContentAndPermissions)
{
    const std::string target = folder.writeFile("target.txt", "kept");
    // Read-only on purpose: if the deletion made the target writable through the link, the mode
    // check at the end would show it.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    makeLink(target, at("link"));
    // An existence check that follows links would call this one missing and leave it behind.
    makeLink(at("gone"), at("dangling"));

    deleteFile(Path(at("link")));
    deleteFile(Path(at("dangling")));

    EXPECT_FALSE(present(at("link")));
    EXPECT_FALSE(present(at("dangling")));
    EXPECT_EQ(contentOf(target), "kept");
    EXPECT_EQ(modeOf(target), 0444);
}

TEST_F(DeleteFileTest, aFileInAReadOnlyFolderIsDeletedAndTheFolderGetsItsPermissionsBack)
{
    const std::string file = folder.writeFile("locked/a.txt", "a");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // Changing a mode takes the owner or root, so the tree is handed over before the unprivileged
    // part, which has to unlock the folder.
    fixtures::handOver(folder.path());
    // Removing a file needs write permission on its folder, not on the file, so 0555 is what
    // stands in the way here.
    ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);

    EXPECT_TRUE(fixtures::checkUnprivileged([&] {
        deleteFile(Path(file));
        return !present(file);
    }));
    EXPECT_FALSE(present(file));
    // The write bit was lent for the deletion and must be gone again.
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
    fixtures::handOver(folder.path());
    // None of the three folders lets its owner remove entries, so the deletion has to unlock each
    // level before it can empty it.
    ASSERT_EQ(::chmod(at("p/root/sub/deeper").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(at("p/root/sub").c_str(), 0500), 0);
    ASSERT_EQ(::chmod(at("p/root").c_str(), 0555), 0);

    EXPECT_TRUE(fixtures::checkUnprivileged([&] {
        deleteDirectory(at("p/root"), false);
        // Getting here means that the deletion threw nothing.
        return true;
    }));

    EXPECT_FALSE(present(at("p/root")));
    // Entries pass through the parent under temporary names on their way out, so an empty parent
    // shows that none was left there.
    EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{});
    // The log is compared in an ordinary run; under root just the state on disk counts.
    if (!fixtures::runningAsRoot()) {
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
        // The second argument says that the folder is expected to be empty. The content is checked
        // before anything is removed.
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
    // All five spellings name p/root. Taken literally, a last part of "." or ".." would be no
    // usable name, and ".." could lead to the wrong folder. The loop builds the tree anew each
    // time, and keep.txt shows that the parent was spared.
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
    // The dot is dropped from the spelling first, which leaves the link itself to be removed.
    // Following the link would have emptied the real folder.
    deleteDirectory(at("p/link/."), false);
    EXPECT_FALSE(present(at("p/link")));
    EXPECT_EQ(contentOf(at("real/keep.txt")), "keep");
}

TEST_F(DeleteDirectoryTest, aMissingFolderCountsAsDeletedAndARelativeOneIsRefused)
{
    deleteDirectory(at("missing"), false);
    EXPECT_TRUE(fileSystemLine("Directory '" + at("missing") + "' does not exist. Treating as successful delete."));
    // A relative or an empty path is an error, even though nothing exists there; it does not count
    // as already deleted.
    EXPECT_THROW(deleteDirectory("relative/folder", false), DirectoryError);
    EXPECT_THROW(deleteDirectory("", false), DirectoryError);
}

TEST_F(DeleteDirectoryTest, linksInTheTreeGoButWhatTheyPointToStaysUntouched)
{
    const std::string outsideFile = folder.writeFile("outside/file.txt", "precious");
    folder.writeFile("outside/folder/inner.txt", "inner");
    // The files and the folder outside are read-only, so any attempt to make them writable through
    // a link would show in their modes.
    ASSERT_EQ(::chmod(outsideFile.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(at("outside/folder/inner.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(at("outside/folder").c_str(), 0555), 0);
    folder.writeFile("p/root/own.txt", "own");
    makeFolder(at("p/root/sub"));
    makeLink(outsideFile, at("p/root/fileLink"));
    makeLink(at("outside/folder"), at("p/root/sub/folderLink"));
    // From p/root this leads to outside/folder, but once the link is moved up into p it leads
    // nowhere. It has to be deleted all the same.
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
    // The general function must also see a link to a folder as the link, not as the folder behind
    // it.
    EXPECT_TRUE(deleteFileOrDirectory(at("link2")));
    EXPECT_FALSE(present(at("link2")));
    EXPECT_EQ(contentOf(at("real/keep.txt")), "keep");
}

TEST_F(DeleteDirectoryTest, aFailureHalfWayKeepsWhatIsLeftAndGivesTheFolderItsPermissionsBack)
{
    // The parent cannot take the entries, so the first move out fails.
    folder.writeFile("p/root/a.txt", "a");
    fixtures::handOver(folder.path());
    // p/root belongs to the user and can be unlocked, but p stays closed, so the attempt fails
    // after the folder's mode was already changed.
    ASSERT_EQ(::chmod(at("p/root").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(at("p").c_str(), 0555), 0);

    EXPECT_TRUE(fixtures::checkUnprivileged([&] {
        try {
            deleteDirectory(at("p/root"), false);
        } catch (const DirectoryError& error) {
            const std::string text = error.what();
            return text.find("Could not remove directory '" + at("p/root") + "'.") != std::string::npos;
        }
        // Reached when nothing was thrown, which counts as a failure of the test.
        return false;
    }));
    EXPECT_EQ(contentOf(at("p/root/a.txt")), "a");
    // The mode must be restored on the way out of a failure as well.
    EXPECT_EQ(modeOf(at("p/root")), 0555);
    EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{"root"});
}

TEST_F(DeleteDirectoryTest, anEntryWithANameTooLongForTheRandomLettersIsRemovedInPlace)
{
    // Common Linux file systems allow 255 bytes in a name. 250 plus eight letters would be 258, so
    // this entry cannot take a temporary name.
    const std::string name(250, 'n');
    folder.writeFile("p/root/" + name, "long");
    deleteDirectory(at("p/root"), false);
    EXPECT_FALSE(present(at("p/root")));
    EXPECT_EQ(namesIn(at("p")), std::vector<std::string>{});
}

TEST_F(DeleteDirectoryTest, removeObjectInItsTargetFolderRemovesItInPlace)
{
    folder.writeFile("p/object/x.txt", "x");
    // The target folder is the one the object is already in, given with a closing slash. It must
    // be recognised nonetheless, so that nothing is moved.
    internals::removeObject(at("p/object"), at("p/"));
    EXPECT_FALSE(present(at("p/object")));
    EXPECT_TRUE(fileSystemLine("Attempting to delete object '" + at("p/object") + "'."));
}

// ---- deleteFileOrDirectory

using DeleteFileOrDirectoryTest = DeleteMoveCopyTest;

TEST_F(DeleteFileOrDirectoryTest, answersWhetherNothingIsLeft)
{
    // True means that nothing is left at the path, not that something was removed.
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
    // The path does lead to an existing file, but the refusal comes back as false instead of an
    // exception, with the reason in the log as an error.
    EXPECT_FALSE(deleteFileOrDirectory(relative));
    EXPECT_TRUE(present(at("kept.txt")));
    EXPECT_TRUE(defaultLine("Could not remove '" + relative + "'. Error: ", errorPriority));
}

// ---- generateTemporaryPath

TEST(GenerateTemporaryPathTest, staysWithin260Bytes)
{
    struct Case {
        std::size_t length;
        std::size_t letters;
    };
    // The result is the text, a hyphen and up to eight letters, 260 bytes at most. 251 + 1 + 8 is
    // exactly 260; from there each further byte costs a letter: 252 leaves 7, 255 leaves 4 and 258
    // leaves 1.
    for (const Case& row : {Case{1, 8}, Case{251, 8}, Case{252, 7}, Case{255, 4}, Case{258, 1}}) {
        const std::string text(row.length, 'x');
        const std::string result = internals::generateTemporaryPath(text);
        EXPECT_EQ(result.size(), row.length + 1 + row.letters) << row.length;
        EXPECT_TRUE(std::regex_match(result, std::regex(text + "-[A-Z]{" + std::to_string(row.letters) + "}")))
            << result;
    }
    // 259 bytes and the hyphen fill all 260, so no letter fits, and the error is not a FileError.
    // The FileError handler stands first so that one cannot slip into the more general handler
    // below it.
    try {
        static_cast<void>(internals::generateTemporaryPath(std::string(259, 'x')));
        FAIL() << "no error for 259 bytes";
    } catch (const FileError&) {
        FAIL() << "the wrong error for 259 bytes";
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot generate zero random characters."), std::string::npos);
    }
    // From 260 bytes on not even the hyphen fits, which is reported as a path that is too long.
    for (const std::size_t length : {260U, 300U}) {
        try {
            static_cast<void>(internals::generateTemporaryPath(std::string(length, 'x')));
            FAIL() << "no error for " << length;
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("Cannot generate the new path as it would be too long."),
                std::string::npos);
        }
    }
}

// ---- move

using MoveTest = DeleteMoveCopyTest;

TEST_F(MoveTest, aCaseOnlyRenameGoesThroughATemporaryName)
{
    folder.writeFile("x/Data/file.txt", "content");
    // The two names differ in case alone, so the folder is first renamed to a name with random
    // letters and then to the new one.
    move(at("x/Data"), at("x/data"));
    // One name is left: neither the old spelling nor the temporary one remains.
    EXPECT_EQ(namesIn(at("x")), std::vector<std::string>{"data"});
    EXPECT_EQ(contentOf(at("x/data/file.txt")), "content");
    EXPECT_TRUE(anyDefaultLineMatches(
        std::regex("Will first rename the old path to '.*/x/Data-[A-Z]{8}', before renaming to the new path\\.")));
}

TEST_F(MoveTest, replacesAnExistingFileOrFolderWithoutLeavingAnythingBeside)
{
    folder.writeFile("from.txt", "new");
    folder.writeFile("dir/to.txt", "old");
    move(at("from.txt"), at("dir/to.txt"));
    EXPECT_EQ(contentOf(at("dir/to.txt")), "new");
    EXPECT_FALSE(present(at("from.txt")));

    folder.writeFile("newTree/n.txt", "n");
    folder.writeFile("install/old.txt", "o");
    folder.writeFile("install/deep/old.txt", "o");
    // The target is replaced as a whole, not merged: old.txt and the folder deep must be gone
    // afterwards.
    move(at("newTree"), at("install"));
    EXPECT_EQ(namesIn(at("install")), std::vector<std::string>{"n.txt"});
    // The old target may be set aside during the move, but nothing of it may stay beside the new
    // one.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"dir", "install"}));

    // Neither created nor created/below exists yet; the move has to make both.
    move(at("install/n.txt"), at("created/below/n.txt"));
    EXPECT_EQ(contentOf(at("created/below/n.txt")), "n");
    EXPECT_TRUE(defaultLine("Moving '" + at("install/n.txt") + "' to '" + at("created/below/n.txt") + "'."));
}

TEST_F(MoveTest, anotherSpellingOfTheSourceKeepsIt)
{
    folder.writeFile("dir/a.txt", "a");
    folder.writeFile("tree/b.txt", "b");
    makeLink(at("dir"), at("dirLink"));
    // Valid while the working directory stays the same, which holds for this test.
    const std::string relative
        = QDir::current().relativeFilePath(QString::fromStdString(at("dir/a.txt"))).toStdString();
    const std::vector<std::pair<std::string, std::string>> pairs{
        {at("dir/a.txt"), at("dir/./a.txt")},
        {at("dir/a.txt"), at("dir//a.txt")},
        {at("dir/a.txt"), at("dir/../dir/a.txt")},
        {at("dir/a.txt"), relative},
        {at("dir/a.txt"), at("dirLink/a.txt")},
        {at("tree"), at("tree/")},
        {at("tree"), at("./tree")},
        {at("tree"), at("tree/.")},
    };
    // Each pair names one and the same object. A move or copy that cleared the target first would
    // destroy its own source, so all four calls must leave it alone, in both directions.
    for (const auto& [from, to] : pairs) {
        move(from, to);
        move(to, from);
        copy(from, to);
        copy(to, from);
    }
    // Called directly as well, since these two must notice the same object without the help of
    // copy().
    copyFile(Path(at("dir/a.txt")), Path(at("dirLink/a.txt")));
    copyDirectory(at("tree"), at("tree/"));
    EXPECT_EQ(contentOf(at("dir/a.txt")), "a");
    EXPECT_EQ(contentOf(at("tree/b.txt")), "b");
    EXPECT_EQ(namesIn(at("dir")), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(namesIn(at("tree")), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"dir", "dirLink", "tree"}));
}

TEST_F(MoveTest, aTargetInsideTheSourceOrASourceInsideTheTargetIsRefused)
{
    folder.writeFile("tree/sub/b.txt", "b");
    makeLink(at("tree"), at("treeLink"));
    // A folder cannot go into itself, and replacing a folder that contains the source would remove
    // the source with it. The third pair hides this behind a link, so comparing the texts of the
    // paths is not enough.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {at("tree"), at("tree/sub")},
        {at("tree"), at("tree/sub/new")},
        {at("tree"), at("treeLink/sub/new")},
        {at("tree/sub"), at("tree")},
        {at("tree/sub/b.txt"), at("tree/")},
    };
    for (const auto& [from, to] : pairs) {
        // The pairs share one tree, so a refusal must come before any change, or the later pairs
        // would start from a damaged one.
        EXPECT_THROW(move(from, to), DirectoryError) << from << " -> " << to;
        EXPECT_THROW(copy(from, to), DirectoryError) << from << " -> " << to;
    }
    // Through a link to the folder; a copy takes the text as a Path, which ends at the link itself.
    EXPECT_THROW(move(at("tree/sub/b.txt"), at("treeLink/")), DirectoryError);
    EXPECT_EQ(contentOf(at("tree/sub/b.txt")), "b");
    EXPECT_EQ(namesIn(at("tree")), std::vector<std::string>{"sub"});
    EXPECT_EQ(namesIn(at("tree/sub")), std::vector<std::string>{"b.txt"});
}

TEST_F(MoveTest, aLinkIsMovedAsALinkButNeverOverWhatItPointsTo)
{
    folder.writeFile("target.txt", "precious");
    makeLink(at("target.txt"), at("link"));
    // Putting the link in its target's place would lose the content and leave a link that points
    // to itself.
    EXPECT_THROW(move(at("link"), at("target.txt")), FileError);
    EXPECT_EQ(contentOf(at("target.txt")), "precious");

    // The link holds an absolute path, so it still leads to the file under its new name.
    move(at("link"), at("moved"));
    EXPECT_TRUE(isLink(at("moved")));
    EXPECT_EQ(contentOf(at("moved")), "precious");
}

TEST_F(MoveTest, aFailedMoveLeavesTheTargetIntact)
{
    folder.writeFile("target.txt", "old");
    folder.writeFile("targetTree/t.txt", "old");
    // The target may be touched only when there is something to replace it with. A missing source
    // is a FileError, also where the target is a folder.
    EXPECT_THROW(move(at("missing.txt"), at("target.txt")), FileError);
    EXPECT_THROW(move(at("missing"), at("targetTree")), FileError);
    EXPECT_EQ(contentOf(at("target.txt")), "old");
    EXPECT_EQ(contentOf(at("targetTree/t.txt")), "old");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"target.txt", "targetTree"}));
}

TEST_F(MoveTest, aMissingSourceLeavesAFileWhereTheTargetsFolderWouldBe)
{
    // A plain file stands where the target's folder would have to be. The missing source must be
    // noticed before anything is done to make room for that folder.
    folder.writeFile("blocking", "precious");
    EXPECT_THROW(move(at("missing.txt"), at("blocking/new.txt")), FileError);
    EXPECT_THROW(copy(at("missing.txt"), at("blocking/new.txt")), FileError);
    EXPECT_EQ(contentOf(at("blocking")), "precious");
}

TEST_F(MoveTest, aFolderThatCannotTakeTheSourcesPlaceIsPutBack)
{
    // The source cannot leave its read-only folder, so the old target is put back.
    folder.writeFile("locked/source/s.txt", "s");
    folder.writeFile("install/t.txt", "old");
    fixtures::handOver(folder.path());
    // Taking an entry out of a folder needs write permission on that folder, so the rename of the
    // source fails.
    ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);

    EXPECT_TRUE(fixtures::checkUnprivileged([&] {
        try {
            move(at("locked/source"), at("install"));
        } catch (const FileError&) {
            return true;
        }
        return false;
    }));
    EXPECT_EQ(contentOf(at("install/t.txt")), "old");
    EXPECT_EQ(contentOf(at("locked/source/s.txt")), "s");
    // The old target is back under its own name, with no set-aside folder left over.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"install", "locked"}));
}

// A folder on another file system, when the machine has one.
class OtherFileSystemTest : public DeleteMoveCopyTest {
protected:
    void SetUp() override
    {
        struct stat here { };
        struct stat there { };
        // Equal device numbers mean one file system, where a rename would do and these tests would
        // prove nothing. A missing or unwritable /dev/shm gives an invalid folder and is skipped
        // as well.
        if (!other.isValid() || ::stat(folder.path().c_str(), &here) != 0
            || ::stat(other.path().toLocal8Bit().constData(), &there) != 0 || here.st_dev == there.st_dev) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
    }
    // The body runs before the member below is destroyed, so its tree is unlocked by the time
    // QTemporaryDir removes it.
    ~OtherFileSystemTest() override { unlockAll(away("")); }

    std::string away(const std::string& relative) const
    {
        return other.filePath(QString::fromStdString(relative)).toStdString();
    }

    // QTemporaryDir replaces the X letters with random ones, so runs side by side do not meet.
    QTemporaryDir other{"/dev/shm/zel-test-XXXXXX"};
};

TEST_F(OtherFileSystemTest, aMoveCopiesFilesFoldersAndLinksAndRemovesTheSource)
{
    folder.writeFile("source/a.txt", "a");
    folder.writeFile("source/sub/.hidden", "h");
    // This mode and the 0555 of the folder must arrive at the target. For the folder, that means
    // its entries have to be written while it is still open.
    ASSERT_EQ(::chmod(at("source/a.txt").c_str(), 0444), 0);
    makeLink("sub/.hidden", at("source/link"));
    folder.writeFile("outside.txt", "outside");
    makeLink(at("outside.txt"), at("source/outLink"));
    ASSERT_EQ(::chmod(at("source/sub").c_str(), 0555), 0);
    // An existing folder at the target, which must be replaced here just as on a single file
    // system.
    makeFolder(away("install/old"));

    move(at("source"), away("install"));

    EXPECT_FALSE(present(at("source")));
    EXPECT_EQ(namesIn(away("install")), (std::vector<std::string>{"a.txt", "link", "outLink", "sub"}));
    EXPECT_EQ(contentOf(away("install/a.txt")), "a");
    EXPECT_EQ(modeOf(away("install/a.txt")), 0444);
    EXPECT_EQ(modeOf(away("install/sub")), 0555);
    EXPECT_TRUE(isLink(away("install/link")));
    // The relative link now leads to the copied sub folder; the source is already gone.
    EXPECT_EQ(contentOf(away("install/link")), "h");
    EXPECT_TRUE(isLink(away("install/outLink")));
    EXPECT_EQ(contentOf(at("outside.txt")), "outside");
    // The copy may be built beside the target, but nothing besides the target may remain.
    EXPECT_EQ(namesIn(away("")), std::vector<std::string>{"install"});
}

TEST_F(OtherFileSystemTest, aCopyThatFailsHalfWayLeavesSourceAndTargetAsTheyWere)
{
    folder.writeFile("source/a.txt", "a");
    folder.writeFile("source/z-unreadable.txt", "secret");
    folder.writeFile("install/old.txt", "old");
    makeFolder(away("target"));
    std::ofstream(away("target/old.txt")) << "old";
    fixtures::handOver(folder.path());
    fixtures::handOver(away(""));
    // Mode 0 shuts out even the owner, so the copy of the folder fails at this file.
    ASSERT_EQ(::chmod(at("source/z-unreadable.txt").c_str(), 0), 0);

    EXPECT_TRUE(fixtures::checkUnprivileged([&] {
        // Two flags, because both calls have to fail: the move across file systems, which must
        // copy first, and the copy within one.
        bool moveFailed = false;
        bool copyFailed = false;
        try {
            move(at("source"), away("target"));
        } catch (const FileError&) {
            moveFailed = true;
        }
        try {
            copyDirectory(at("source"), at("install"));
        } catch (const FileError&) {
            copyFailed = true;
        }
        return moveFailed && copyFailed;
    }));
    // The source is complete: a move may remove it only after the whole copy has succeeded.
    EXPECT_EQ(namesIn(at("source")), (std::vector<std::string>{"a.txt", "z-unreadable.txt"}));
    // The unfinished copy was cleared away again, on this side and, further down, in the first
    // folder.
    EXPECT_EQ(namesIn(away("")), std::vector<std::string>{"target"});
    EXPECT_EQ(contentOf(away("target/old.txt")), "old");
    EXPECT_EQ(namesIn(at("install")), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"install", "source"}));
}

// ---- copy

using CopyTest = DeleteMoveCopyTest;

TEST_F(CopyTest, aFolderCopyKeepsNamesAsGivenHiddenEntriesAndLinks)
{
    folder.writeFile("Src/Readme.TXT", "r");
    folder.writeFile("Src/.hidden", "h");
    folder.writeFile("Src/Sub/Inner.txt", "i");
    makeFolder(at("Src/Empty"));
    // Relative to the folder of the link, so it is also valid inside the copy.
    makeLink("Sub/Inner.txt", at("Src/Link"));

    copy(at("Src"), at("Backup/New"));

    EXPECT_EQ(namesIn(at("Backup")), std::vector<std::string>{"New"});
    // The empty folder and the hidden file are copied too, and the capitals in the names are kept.
    EXPECT_EQ(namesIn(at("Backup/New")), (std::vector<std::string>{".hidden", "Empty", "Link", "Readme.TXT", "Sub"}));
    EXPECT_EQ(contentOf(at("Backup/New/Sub/Inner.txt")), "i");
    EXPECT_TRUE(isLink(at("Backup/New/Link")));
    EXPECT_EQ(contentOf(at("Src/.hidden")), "h");
    EXPECT_TRUE(defaultLine("Copying directory '" + at("Src") + "' to '" + at("Backup/New") + "'."));
}

TEST_F(CopyTest, aCopyReplacesTheTargetOnlyOnceItIsComplete)
{
    folder.writeFile("tree/new.txt", "new");
    folder.writeFile("target/old.txt", "old");
    copyDirectory(at("tree"), at("target"));
    // The old file is gone: copying onto a folder replaces it and does not add to it.
    EXPECT_EQ(namesIn(at("target")), std::vector<std::string>{"new.txt"});

    folder.writeFile("a.txt", "new");
    // An unusual mode, so that finding it on the copy shows it came from the source and not from
    // the defaults for new files.
    ASSERT_EQ(::chmod(at("a.txt").c_str(), 0640), 0);
    // Longer than the new content; writing over it without cutting it off would leave a rest at
    // the end.
    folder.writeFile("b.txt", "older and longer");
    copyFile(Path(at("a.txt")), Path(at("b.txt")));
    EXPECT_EQ(contentOf(at("b.txt")), "new");
    EXPECT_EQ(modeOf(at("b.txt")), 0640);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a.txt", "b.txt", "target", "tree"}));

    // Both failures must leave the earlier results as they are. The error type follows the
    // function called, for a file here and for a folder below.
    EXPECT_THROW(copyFile(Path(at("missing.txt")), Path(at("b.txt"))), FileError);
    EXPECT_THROW(copyDirectory(at("missing"), at("target")), DirectoryError);
    EXPECT_EQ(contentOf(at("b.txt")), "new");
    EXPECT_EQ(namesIn(at("target")), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a.txt", "b.txt", "target", "tree"}));
}

TEST_F(CopyTest, namesThatDifferOnlyInCaseAreTwoPaths)
{
    folder.writeFile("Data.txt", "d");
    // No temporary name and no removal here: unlike the move that changes only the case, a copy
    // has to end with both files.
    copy(at("Data.txt"), at("data.txt"));
    EXPECT_EQ(contentOf(at("Data.txt")), "d");
    EXPECT_EQ(contentOf(at("data.txt")), "d");
}

} // namespace
} // namespace zel::file_system
