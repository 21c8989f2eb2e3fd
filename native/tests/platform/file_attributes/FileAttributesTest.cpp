/*
 * Checks how Windows attribute bits are answered from, and written to, the permission bits of real
 * files. Each test gets a new temporary folder with one file, gives it a mode with chmod, goes
 * through SystemFileAttributes and reads the mode back with stat. Errors are compared as errno
 * values, with 0 for success.
 */
#include "platform/file_attributes/FileAttributes.h"

#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>

namespace platform::file_attributes {
namespace {

using zel::test_support::TemporaryFolder;

// The mask drops the file type and keeps the permission, set-id and sticky bits. Links are
// followed. If stat fails, the test is marked failed and the zeroed status gives 0.
mode_t permissionsOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

void setPermissions(const std::string& path, mode_t mode)
{
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class SystemFileAttributesTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    SystemFileAttributes system;
    // Must stay below the folder, because members are initialised in the order of their
    // declaration and this one writes into it.
    std::string file = folder.writeFile("file.txt", "x");
};

TEST_F(SystemFileAttributesTest, readOnlyIsTheAbsentOwnerWriteBit)
{
    struct Case {
        mode_t mode;
        std::uint32_t attributes;
    };
    // The owner's write bit alone decides: 0200 is normal though nobody can read it, and 0066 is
    // read-only though group and others may write.
    for (const Case& each : {Case{0644, FILE_ATTRIBUTE_NORMAL}, Case{0200, FILE_ATTRIBUTE_NORMAL},
             Case{0444, FILE_ATTRIBUTE_READONLY}, Case{0066, FILE_ATTRIBUTE_READONLY}}) {
        setPermissions(file, each.mode);
        const AttributeAnswer answer = system.attributes(file);
        EXPECT_EQ(answer.error, 0);
        EXPECT_EQ(answer.attributes, each.attributes) << std::oct << each.mode;
    }
}

TEST_F(SystemFileAttributesTest, foldersCarryTheDirectoryBit)
{
    const AttributeAnswer answer = system.attributes(folder.path());
    EXPECT_EQ(answer.error, 0);
    // The comparison is exact, so neither the normal nor the read-only bit may come with it.
    EXPECT_EQ(answer.attributes, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SystemFileAttributesTest, settingReadOnlyTakesEveryWriteBitAndClearingGivesTheOwnersBack)
{
    setPermissions(file, 0666);
    EXPECT_EQ(system.setAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0);
    EXPECT_EQ(permissionsOf(file), mode_t{0444});

    // The earlier mode is not remembered: 0666 became 0444 and comes back as 0644, without the
    // write bits of group and others.
    EXPECT_EQ(system.setAttributes(file, FILE_ATTRIBUTE_NORMAL), 0);
    EXPECT_EQ(permissionsOf(file), mode_t{0644});
}

TEST_F(SystemFileAttributesTest, hiddenIsNeverAnsweredAndWritingItChangesNothing)
{
    setPermissions(file, 0640);
    // Without the read-only bit this call also asks for a writable file. 0640 already has the
    // owner's write bit, so the mode stays the same.
    EXPECT_EQ(system.setAttributes(file, FILE_ATTRIBUTE_HIDDEN), 0);
    EXPECT_EQ(permissionsOf(file), mode_t{0640});
    EXPECT_EQ(system.attributes(file).attributes & FILE_ATTRIBUTE_HIDDEN, 0U);
}

TEST_F(SystemFileAttributesTest, linksAreFollowedAndDanglingOnesAreMissing)
{
    const std::string link = folder.filePath("link");
    const std::string dangling = folder.filePath("dangling");
    ASSERT_TRUE(QFile::link(QString::fromStdString(file), QString::fromStdString(link)));
    // The link is created although its target does not exist.
    ASSERT_TRUE(QFile::link(QString::fromStdString(folder.filePath("gone")), QString::fromStdString(dangling)));
    setPermissions(file, 0444);

    EXPECT_EQ(system.attributes(link).attributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(system.setAttributes(link, FILE_ATTRIBUTE_NORMAL), 0);
    EXPECT_EQ(permissionsOf(file), mode_t{0644});

    // The link itself exists, so ENOENT comes from following it to the missing target.
    EXPECT_EQ(system.attributes(dangling).error, ENOENT);
    EXPECT_EQ(system.setAttributes(dangling, FILE_ATTRIBUTE_NORMAL), ENOENT);
}

TEST_F(SystemFileAttributesTest, aMissingPathAnswersItsError)
{
    EXPECT_EQ(system.attributes(folder.filePath("missing")).error, ENOENT);
    // A regular file is used as a folder here, and the system's own error is passed on instead of
    // a general "not found".
    EXPECT_EQ(system.attributes(file + "/below").error, ENOTDIR);
    EXPECT_EQ(system.setAttributes(folder.filePath("missing"), FILE_ATTRIBUTE_READONLY), ENOENT);
}

} // namespace
} // namespace platform::file_attributes
