/*
 * Checks the functions that ask about, create, write and read files and folders, with real entries
 * in the fixture's folder. The cases separate three ways of reporting trouble: a false or empty
 * answer, a log line, and an exception, and they pin down which function uses which. Cases about
 * denied access run through checkUnprivileged, because root ignores permission bits. A write that
 * fails half-way needs a process of its own, as it depends on a resource limit.
 */
#include "zel/file_system/FileOperations.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/text/StringError.h"

#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/ProgramEntries.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

using test_support::FileSystemTest;

constexpr int warningPriority = Poco::Message::PRIO_WARNING;
constexpr int fileErrorPriority = Poco::Message::PRIO_ERROR;
constexpr int fileInformationPriority = Poco::Message::PRIO_INFORMATION;

// Reads without using readFile, so the write tests do not rest on the code under test. A file that
// cannot be opened also gives an empty text, so an empty result alone does not prove that the file
// exists.
std::string contentOf(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Passes the length explicitly, so zero bytes inside the text are written too.
bool write(const std::string& path, const std::string& bytes)
{
    return WriteToFile(path, bytes.data(), bytes.size());
}

// Tells a file left in place from one that was removed and created again under the same name.
ino_t inodeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
}

TEST(FileSystemErrorTest, messagesNameThePathAndTheReasonWhenThereIsOne)
{
    // An empty reason drops the whole second line, not only its text.
    EXPECT_EQ(FileError("/a/b.txt", "").message(), "Failed performing an operation upon the file '/a/b.txt'.");
    EXPECT_EQ(FileError("/a/b.txt", "Gone.").message(),
        "Failed performing an operation upon the file '/a/b.txt'.\nSpecific Reason: Gone.");
    EXPECT_EQ(DirectoryError("/a", "").message(), "Failed performing an operation upon the directory '/a'.");

    // The cause stays out of the message and is reachable only through rootException.
    const DirectoryError withCause("/a", "Could not create directory.", Poco::FileExistsException("/a"));
    EXPECT_EQ(withCause.message(),
        "Failed performing an operation upon the directory '/a'.\nSpecific Reason: Could not create directory.");
    EXPECT_NE(withCause.rootException().find("/a"), std::string::npos);
}

class ExistenceTest : public FileSystemTest {
protected:
    // Also creates the folder x, so the tests have one folder and one file to tell apart.
    std::string file = folder.writeFile("x/y.txt", "y");
};

TEST_F(ExistenceTest, answersWhatIsThere)
{
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(directoryExists(file));
    EXPECT_TRUE(directoryExists(folder.filePath("x")));
    EXPECT_FALSE(fileExists(folder.filePath("x")));
    EXPECT_FALSE(fileExists(folder.filePath("x/missing.txt")));
    EXPECT_FALSE(directoryExists(folder.filePath("missing")));
    // A plain no is an ordinary answer and leaves no log line, unlike an empty path.
    EXPECT_TRUE(defaultLog.texts().empty());
}

TEST_F(ExistenceTest, aFileUrlNamesItsLocalFile)
{
    EXPECT_TRUE(fileExists(QUrl::fromLocalFile(QString::fromStdString(file)).toString().toStdString()));
    // The path begins with a slash, so the joined text has three slashes after the colon, the
    // usual form for a local file.
    EXPECT_TRUE(fileExists("file://" + file));
    EXPECT_FALSE(fileExists("file://" + folder.filePath("x")));
    EXPECT_FALSE(fileExists("file://" + folder.filePath("x/missing.txt")));
}

TEST_F(ExistenceTest, anEmptyTextIsLoggedAndAnswersFalse)
{
    // The empty text is caught before the file system is asked, and each function names itself in
    // its warning.
    EXPECT_FALSE(directoryExists(""));
    EXPECT_FALSE(fileExists(""));
    EXPECT_TRUE(hasLine(defaultLog, "Empty path passed to directoryExists function", warningPriority));
    EXPECT_TRUE(hasLine(defaultLog, "Empty path passed to fileExists function", warningPriority));
}

TEST_F(ExistenceTest, onlyAFolderWithoutEntriesIsNonEmptyOtherwise)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.filePath("empty"))));
    // A hidden entry counts as content, so this folder must not be reported as empty.
    folder.writeFile("hiddenOnly/.hidden", "");
    EXPECT_TRUE(isDirectoryEmpty(folder.filePath("empty")));
    EXPECT_FALSE(isDirectoryEmpty(folder.filePath("hiddenOnly")));
    EXPECT_FALSE(isDirectoryEmpty(folder.filePath("x")));
    // What is no folder has nothing in it.
    EXPECT_TRUE(isDirectoryEmpty(folder.filePath("missing")));
    // True therefore does not prove that a folder exists; a caller who needs to know must ask
    // directoryExists as well.
    EXPECT_TRUE(isDirectoryEmpty(file));
    EXPECT_TRUE(isDirectoryEmpty(""));
    // Text that is not UTF-8 throws here, although a missing folder or an empty text gets an
    // answer.
    EXPECT_THROW(static_cast<void>(isDirectoryEmpty(folder.path() + "/bad\xff")), fundamentals::StringError);
}

using CreateDirectoriesTest = FileSystemTest;

TEST_F(CreateDirectoriesTest, createsTheFolderWithItsParentsOrLeavesAnExistingOne)
{
    const std::string nested = folder.filePath("a/b/c");
    createDirectories(nested);
    EXPECT_TRUE(directoryExists(nested));
    EXPECT_TRUE(hasLine(defaultLog, "Creating directory paths: '" + nested + "'.", fileInformationPriority));

    // The second call finds the folder and returns normally, so callers need not check first. The
    // log line is what tells the two outcomes apart.
    createDirectories(nested);
    EXPECT_TRUE(hasLine(defaultLog, "Directory paths: '" + nested + "' already exists.", fileInformationPriority));
}

TEST_F(CreateDirectoriesTest, aFileInTheWayIsAnError)
{
    const std::string file = folder.writeFile("file", "x");
    try {
        // The path itself is a file, which is recognised and gets its own reason.
        createDirectories(file);
        FAIL() << "no DirectoryError";
    } catch (const DirectoryError& error) {
        EXPECT_EQ(error.message(),
            "Failed performing an operation upon the directory '" + file
                + "'.\nSpecific Reason: The 'directory' already exists as a file.");
    }
    // Here a parent is the file, so the attempt to create the folder fails and the error carries
    // the underlying cause.
    const std::string below = file + "/sub";
    try {
        createDirectories(below);
        FAIL() << "no DirectoryError";
    } catch (const DirectoryError& error) {
        EXPECT_NE(error.message().find("Specific Reason: Could not create directory."), std::string::npos);
        EXPECT_FALSE(error.rootException().empty());
    }
}

using CreateDirectoryForFileTest = FileSystemTest;

TEST_F(CreateDirectoryForFileTest, makesTheFoldersOfTheFile)
{
    const std::string file = folder.filePath("a/b/c.txt");
    EXPECT_TRUE(CreateDirectoryForFile(file));
    EXPECT_TRUE(directoryExists(folder.filePath("a/b")));
    // Only the parents are made; the last part of the path is left for the caller to create.
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(CreateDirectoryForFile(file));
    // A bare name lies in the current folder, which is there.
    EXPECT_TRUE(CreateDirectoryForFile("bare-name.txt"));
}

TEST_F(CreateDirectoryForFileTest, replacesAFileThatBlocksTheFolder)
{
    // The direct parent of the target is a file. It is removed and a folder takes its place, so
    // its content is lost.
    folder.writeFile("a/b", "blocking");
    const std::string file = folder.filePath("a/b/c.txt");
    EXPECT_TRUE(CreateDirectoryForFile(file));
    EXPECT_TRUE(directoryExists(folder.filePath("a/b")));
    EXPECT_TRUE(hasLine(defaultLog, "Supplied directory path, " + file + ", is in fact a file.", warningPriority));
}

TEST_F(CreateDirectoryForFileTest, failuresAreLoggedAndAnswerFalse)
{
    EXPECT_FALSE(CreateDirectoryForFile(""));
    EXPECT_TRUE(hasLine(defaultLog, "Empty path passed to CreateDirectoryForFile function", warningPriority));

    folder.writeFile("a/file", "x");
    // The blocking file sits one level above the direct parent a/file/sub. Only a file in the
    // place of the direct parent is replaced, so creating the folder fails here.
    const std::string file = folder.filePath("a/file/sub/c.txt");
    EXPECT_FALSE(CreateDirectoryForFile(file));
    EXPECT_TRUE(hasLine(defaultLog,
        "Could not create directory for file " + file + ": Error creating directory Exception: ", fileErrorPriority));
}

TEST_F(CreateDirectoryForFileTest, aBlockingFileThatCannotBeRemovedAnswersFalse)
{
    const std::string blocking = folder.writeFile("locked/b", "blocking");
    const std::string file = folder.filePath("locked/b/c.txt");
    test_support::handOver(folder.path());
    // Removing an entry needs write permission on the folder that holds it, so 0555 on the folder
    // protects the blocking file whatever its own mode is.
    ASSERT_EQ(::chmod(folder.filePath("locked").c_str(), 0555), 0);

    EXPECT_TRUE(test_support::checkUnprivileged([&] { return !CreateDirectoryForFile(file) && fileExists(blocking); }));
    if (!test_support::runningAsRoot()) {
        EXPECT_TRUE(hasLine(
            defaultLog, "Could not create directory for file " + file + ": Error removing file", fileErrorPriority));
    }
    // With 0555 an ordinary user could not delete the entries when the test folder is cleared
    // away.
    ASSERT_EQ(::chmod(folder.filePath("locked").c_str(), 0755), 0);
}

using CreateFileTest = FileSystemTest;

TEST_F(CreateFileTest, createsAnEmptyFileWithItsFolders)
{
    const std::string file = folder.filePath("a/b/new.txt");
    createFile(file);
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(contentOf(file), "");
    EXPECT_TRUE(hasLine(fileSystemLog, "Created new file '" + file + "' with size 0 bytes.", fileInformationPriority));
}

TEST_F(CreateFileTest, leavesAnEmptyFileAloneAndReplacesOneWithContent)
{
    const std::string empty = folder.writeFile("empty.txt", "");
    const ino_t before = inodeOf(empty);
    createFile(empty);
    // The same inode means that the empty file was kept, not removed and made anew.
    EXPECT_EQ(inodeOf(empty), before);
    EXPECT_TRUE(
        hasLine(defaultLog, "Attempting to create file " + empty + " which already exists with proper size; skipping",
            fileInformationPriority));
    EXPECT_FALSE(hasLine(fileSystemLog, "Created new file", fileInformationPriority));

    // Ten bytes are not the size 0 that createFile is after, so the file is removed first and its
    // content is gone.
    const std::string full = folder.writeFile("full.txt", "0123456789");
    createFile(full);
    EXPECT_EQ(contentOf(full), "");
    EXPECT_TRUE(hasLine(defaultLog,
        "Attempting to create file '" + full
            + "' which already existed with wrong size. Will remove the existing file first.",
        fileInformationPriority));
}

TEST_F(CreateFileTest, somethingElseInThePlaceOfTheFileIsAnError)
{
    const std::string directory = folder.filePath("folder");
    createDirectories(directory);
    try {
        // A folder of that name is not removed to make room, unlike a file with content.
        createFile(directory);
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(),
            "Failed performing an operation upon the file '" + directory
                + "'.\nSpecific Reason: Failed to create the file.The file exists.");
    }

    // The failure now lies in making the parents, so the type is DirectoryError, yet the path in
    // the message is that of the wanted file. Callers of createFile have to expect both types.
    const std::string blocked = folder.writeFile("a/file", "x") + "/sub/c.txt";
    try {
        createFile(blocked);
        FAIL() << "no DirectoryError";
    } catch (const DirectoryError& error) {
        EXPECT_EQ(error.message(),
            "Failed performing an operation upon the directory '" + blocked
                + "'.\nSpecific Reason: Failed to create directory for the file.");
    }
}

using WriteToFileTest = FileSystemTest;

TEST_F(WriteToFileTest, leavesExactlyTheNewBytes)
{
    const std::string file = folder.writeFile("file.txt", "12345");
    // The new content is shorter than the old. Without truncation the file would hold "abc45".
    EXPECT_TRUE(write(file, "abc"));
    EXPECT_EQ(contentOf(file), "abc");

    // Empties the file again, so the next write starts from an existing file of size 0.
    createFile(file);
    EXPECT_TRUE(write(file, "abc"));
    EXPECT_EQ(contentOf(file), "abc");

    // The length is given because the text holds a zero byte: 'a', 0, 'b' and 0xff make four.
    const std::string binary("a\0b\xff", 4);
    EXPECT_TRUE(write(file, binary));
    EXPECT_EQ(contentOf(file), binary);
}

TEST_F(WriteToFileTest, createsAMissingFileWithItsFolders)
{
    const std::string file = folder.filePath("a/b/new.txt");
    EXPECT_TRUE(write(file, "content"));
    EXPECT_EQ(contentOf(file), "content");
}

TEST_F(WriteToFileTest, anEmptyPathIsLoggedAndAnswersFalse)
{
    EXPECT_FALSE(write("", "abc"));
    EXPECT_TRUE(hasLine(defaultLog, "Empty path passed to WriteToFile function", warningPriority));
}

TEST_F(WriteToFileTest, aFileThatCannotBeCreatedThrows)
{
    const std::string blocked = folder.writeFile("a/file", "x") + "/sub/c.txt";
    // A parent that cannot be made is thrown on to the caller and not turned into false.
    EXPECT_THROW(static_cast<void>(write(blocked, "abc")), DirectoryError);
}

// Another process, which may write no more than four bytes into any file: the write of the rest
// fails. Exit code 0 when the write answered false.
const test_support::ProgramEntry writeOfFilesThatMayNotGrow{
    "a write whose files may not grow", [](const test_support::EntryArguments& file) {
        // Exceeding the limit raises SIGXFSZ, which would end the process. With the signal ignored
        // the write call returns an error instead, and that is the path to be tested.
        const rlimit limit{4, 4};
        ::signal(SIGXFSZ, SIG_IGN);
        // Exit code 0 needs both the limit in force and a false answer for 100 bytes against a
        // limit of 4. A limit that cannot be set gives 1, so the test cannot pass by accident.
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && !write(file.at(0), std::string(100, 'x')) ? 0 : 1;
    }};

TEST_F(WriteToFileTest, aWriteThatFailsAnswersFalse)
{
    const std::string file = folder.writeFile("file.txt", "");
    // The name must match the registered entry exactly. A process of its own keeps the limit away
    // from the other tests, since an ordinary process cannot raise a lowered hard limit again.
    const test_support::EntryRun run = test_support::runEntry("a write whose files may not grow", {file});
    EXPECT_EQ(run.exitCode(), 0) << "the failed write was reported as done. " << run.standardError;
}

TEST_F(WriteToFileTest, aFileThatCannotBeOpenedAnswersFalse)
{
    const std::string file = folder.writeFile("file.txt", "12345");
    test_support::handOver(folder.path());
    // Mode 0444 denies opening for writing even to the owner, unless that is root.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

    EXPECT_TRUE(test_support::checkUnprivileged([&] { return !write(file, "abc"); }));
    // The refused write must not have truncated the old content.
    EXPECT_EQ(contentOf(file), "12345");
    if (!test_support::runningAsRoot()) {
        EXPECT_TRUE(hasLine(defaultLog, "Could not write to file '" + file + "' Exception: ", fileErrorPriority));
    }
}

using ReadFileTest = FileSystemTest;

TEST_F(ReadFileTest, givesTheWholeContent)
{
    const std::string binary("a\0b\xff\n", 5);
    EXPECT_EQ(readFile(folder.writeFile("file.bin", binary)), fundamentals::Optional<std::string>(binary));
    // An empty file gives a value that holds an empty text, which differs from no value at all.
    EXPECT_EQ(readFile(folder.writeFile("empty.txt", "")), fundamentals::Optional<std::string>(std::string()));
    // Large enough that the content is unlikely to arrive in one small buffer, so the joining of
    // pieces is covered.
    const std::string large(300000, 'z');
    EXPECT_EQ(readFile(folder.writeFile("large.txt", large)), fundamentals::Optional<std::string>(large));
}

TEST_F(ReadFileTest, whatIsNoReadableFileGivesNothing)
{
    EXPECT_FALSE(readFile(folder.filePath("missing.txt")).hasValue());
    // A folder gives no value either, and none of these cases throws.
    EXPECT_FALSE(readFile(folder.path()).hasValue());
    // A regular file whose reading fails part-way: no half content.
    EXPECT_FALSE(readFile("/proc/self/mem").hasValue());
    EXPECT_TRUE(defaultLog.texts().empty());
}

TEST_F(ReadFileTest, aFileThatCannotBeOpenedGivesNothing)
{
    const std::string file = folder.writeFile("secret.txt", "secret");
    test_support::handOver(folder.path());
    // Mode 0 takes reading away from the owner too.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    EXPECT_TRUE(test_support::checkUnprivileged([&] { return !readFile(file).hasValue(); }));
}

} // namespace
} // namespace zel::file_system
