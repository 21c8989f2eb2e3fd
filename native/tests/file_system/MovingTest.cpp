#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"
#include "tests/support/common/OtherKindsOfFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

using namespace fixtures;

// ---- generateTemporaryPath

TEST(GenerateTemporaryPathTest, staysWithin260Bytes)
{
    struct Case {
        std::size_t length;
        std::size_t letters;
    };
    for (const Case& row : {Case{1, 8}, Case{251, 8}, Case{252, 7}, Case{255, 4}, Case{258, 1}}) {
        const std::string text(row.length, 'x');
        const std::string result = internals::generateTemporaryPath(text);
        EXPECT_EQ(result.size(), row.length + 1 + row.letters) << row.length;
        EXPECT_TRUE(std::regex_match(result, std::regex(text + "-[A-Z]{" + std::to_string(row.letters) + "}")))
            << result;
    }
    try {
        static_cast<void>(internals::generateTemporaryPath(std::string(259, 'x')));
        FAIL() << "no error for 259 bytes";
    } catch (const FileError&) {
        FAIL() << "the wrong error for 259 bytes";
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot generate zero random characters."), std::string::npos);
    }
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

TEST_F(MoveTest, aCaseOnlyMoveIsOneRenameAndReplacesANameThatDiffersInCase)
{
    folder.writeFile("x/Data/file.txt", "content");
    move(at("x/Data"), at("x/data"));
    EXPECT_EQ(namesIn(at("x")), std::vector<std::string>{"data"});
    EXPECT_EQ(contentOf(at("x/data/file.txt")), "content");
    EXPECT_TRUE(defaultLine("Moving '" + at("x/Data") + "' to '" + at("x/data") + "'."));
    EXPECT_FALSE(anyDefaultLineMatches(std::regex("Will first rename")));

    // Names are case-sensitive: a name that differs in case is another entry, replaced as such.
    folder.writeFile("x/DATA/other.txt", "other");
    move(at("x/DATA"), at("x/data"));
    EXPECT_EQ(namesIn(at("x")), std::vector<std::string>{"data"});
    EXPECT_EQ(namesIn(at("x/data")), std::vector<std::string>{"other.txt"});
}

TEST_F(MoveTest, aMissingSourceLeavesAFileWhereTheTargetsFolderWouldBe)
{
    folder.writeFile("blocking", "precious");
    EXPECT_THROW(move(at("missing.txt"), at("blocking/new.txt")), FileError);
    EXPECT_THROW(copy(at("missing.txt"), at("blocking/new.txt")), FileError);
    EXPECT_EQ(contentOf(at("blocking")), "precious");
}

TEST_F(MoveTest, aPathThatIsNotUtf8IsRefusedAndNothingMoves)
{
    // Two texts that Qt reads as one path.
    const std::string from = folder.path() + "/a\xff";
    const std::string to = folder.path() + "/a\xfe";
    std::ofstream(from) << "a";
    EXPECT_THROW(move(from, to), FileError);
    EXPECT_THROW(copy(from, to), FileError);
    EXPECT_THROW(copyDirectory(from, to), DirectoryError);
    EXPECT_TRUE(present(from));
    EXPECT_FALSE(present(to));
    ::unlink(from.c_str());
}

// ---- across file systems

TEST_F(OtherFileSystemTest, aMoveCopiesFilesFoldersAndLinksAndRemovesTheSource)
{
    folder.writeFile("source/a.txt", "a");
    folder.writeFile("source/sub/.hidden", "h");
    ASSERT_EQ(::chmod(at("source/a.txt").c_str(), 0444), 0);
    makeLink("sub/.hidden", at("source/link"));
    folder.writeFile("outside.txt", "outside");
    makeLink(at("outside.txt"), at("source/outLink"));
    ASSERT_EQ(::chmod(at("source/sub").c_str(), 0555), 0);
    makeFolder(away("install/old"));

    move(at("source"), away("install"));

    EXPECT_FALSE(present(at("source")));
    EXPECT_EQ(namesIn(away("install")), (std::vector<std::string>{"a.txt", "link", "outLink", "sub"}));
    EXPECT_EQ(contentOf(away("install/a.txt")), "a");
    EXPECT_EQ(modeOf(away("install/a.txt")), 0444);
    EXPECT_EQ(modeOf(away("install/sub")), 0555);
    EXPECT_TRUE(isLink(away("install/link")));
    EXPECT_EQ(contentOf(away("install/link")), "h");
    EXPECT_TRUE(isLink(away("install/outLink")));
    EXPECT_EQ(contentOf(at("outside.txt")), "outside");
    EXPECT_EQ(namesIn(away("")), std::vector<std::string>{"install"});
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"outside.txt"});
}

// A copy cannot take these along, so the source would lose them.
TEST_F(OtherFileSystemTest, aMoveOfAFifoASocketOrATreeWithOneFailsBeforeAnythingChanges)
{
    folder.writeFile("tree/a.txt", "a");
    makeFolder(at("tree/sub"));
    ASSERT_EQ(::mkfifo(at("tree/sub/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(test_support::makeSocketFile(at("socket")));
    std::ofstream(away("target")) << "old";

    for (const auto& [source, special] : std::vector<std::pair<std::string, std::string>>{
             {at("tree"), at("tree/sub/pipe")}, {at("pipe"), at("pipe")}, {at("socket"), at("socket")}}) {
        try {
            move(source, away("target"));
            ADD_FAILURE() << "no error for " << source;
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("'" + special + "' is neither a file, a folder nor a link"),
                std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"pipe", "socket", "tree"}));
    EXPECT_EQ(namesIn(at("tree/sub")), std::vector<std::string>{"pipe"});
    EXPECT_EQ(contentOf(at("tree/a.txt")), "a");
    EXPECT_EQ(namesIn(away("")), std::vector<std::string>{"target"});
    EXPECT_EQ(contentOf(away("target")), "old");
}

TEST_F(OtherFileSystemTest, aCopyThatFailsHalfWayLeavesSourceAndTargetAsTheyWere)
{
    folder.writeFile("source/a.txt", "a");
    folder.writeFile("source/z-unreadable.txt", "secret");
    folder.writeFile("install/old.txt", "old");
    makeFolder(away("target"));
    std::ofstream(away("target/old.txt")) << "old";
    test_support::handOver(folder.path());
    test_support::handOver(away(""));
    ASSERT_EQ(::chmod(at("source/z-unreadable.txt").c_str(), 0), 0);

    EXPECT_TRUE(test_support::checkUnprivileged([&] {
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
    EXPECT_EQ(namesIn(at("source")), (std::vector<std::string>{"a.txt", "z-unreadable.txt"}));
    EXPECT_EQ(namesIn(away("")), std::vector<std::string>{"target"});
    EXPECT_EQ(contentOf(away("target/old.txt")), "old");
    EXPECT_EQ(namesIn(at("install")), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"install", "source"}));
}

} // namespace
} // namespace zel::file_system
