#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopyInternals.h"
#include "zel/file_system/FileError.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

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

TEST_F(MoveTest, aCaseOnlyRenameGoesThroughATemporaryName)
{
    folder.writeFile("x/Data/file.txt", "content");
    move(at("x/Data"), at("x/data"));
    EXPECT_EQ(namesIn(at("x")), std::vector<std::string>{"data"});
    EXPECT_EQ(contentOf(at("x/data/file.txt")), "content");
    EXPECT_TRUE(anyDefaultLineMatches(
        std::regex("Will first rename the old path to '.*/x/Data-[A-Z]{8}', before renaming to the new path\\.")));
}

TEST_F(MoveTest, aMissingSourceLeavesAFileWhereTheTargetsFolderWouldBe)
{
    folder.writeFile("blocking", "precious");
    EXPECT_THROW(move(at("missing.txt"), at("blocking/new.txt")), FileError);
    EXPECT_THROW(copy(at("missing.txt"), at("blocking/new.txt")), FileError);
    EXPECT_EQ(contentOf(at("blocking")), "precious");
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
