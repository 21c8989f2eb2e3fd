/*
 * Exercises the attribute and permission functions in two ways: on real files, whose modes are set
 * with chmod and checked with stat, and on a fake attribute system that holds bits per path and
 * counts writes. The fake must be installed through ReplacedFileAttributeSystem before the calls
 * under test, and it is declared ahead of that guard so that it outlives it. Captured log lines
 * are compared as well, because a question that fails answers false and only the log tells this
 * from a real no.
 */
#include "zel/file_system/FileAttributes.h"

#include "zel/file_system/AttributeError.h"
#include "zel/fundamentals/text/StringError.h"

#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/platform/FakeFileAttributes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>

namespace zel::file_system {
namespace {

namespace attributes = platform::file_attributes;

using test_support::FileSystemTest;

constexpr int errorPriority = Poco::Message::PRIO_ERROR;
constexpr int informationPriority = Poco::Message::PRIO_INFORMATION;

// Masks away the file type, so a regular file with mode 0100644 compares as 0644. A failing stat
// is recorded as a test failure and yields 0 from the zeroed struct.
mode_t permissionsOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

class FileAttributesTest : public FileSystemTest {
protected:
    // The mode of a freshly written file depends on the umask, so it is fixed at 0644 here. The
    // member initialisers have run before this body, so the file already exists.
    FileAttributesTest() { EXPECT_EQ(::chmod(file.c_str(), 0644), 0); }

    // A failed assertion leaves only this helper; the calling test carries on.
    void makeReadOnly(mode_t mode = 0444) const { ASSERT_EQ(::chmod(file.c_str(), mode), 0); }

    std::string file = folder.writeFile("file.txt", "content");
    // Only the name is built. Nothing is created there, so a stat of it fails with ENOENT, which
    // is the code 2 in the expected message.
    std::string missing = folder.filePath("missing.txt");
};

TEST_F(FileAttributesTest, readingTheAttributesOfAMissingPathThrowsAndTheQuestionsAnswerFalse)
{
    try {
        static_cast<void>(getAttributes(missing));
        FAIL() << "no AttributeError";
    } catch (const AttributeError& error) {
        EXPECT_EQ(error.message(),
            "Failed setting flag on file '" + missing
                + "'.\nSpecific Reason: Could not get the current attributes, error code: 2.");
    }

    EXPECT_FALSE(isReadOnly(missing));
    EXPECT_TRUE(hasLine(defaultLog,
        "Failed to determine read-only attribute, defaulting to false. Error Message: Failed setting flag on file '"
            + missing + "'.",
        errorPriority));
    EXPECT_FALSE(isHidden(missing));
    EXPECT_TRUE(
        hasLine(defaultLog, "Failed to get hidden attribute. Error Message: Failed setting flag", errorPriority));
    EXPECT_FALSE(isWritable(missing));
}

TEST_F(FileAttributesTest, aTextThatIsNotUtf8IsRefusedByTheSettersAndAnsweredFalse)
{
    // The byte 0xff cannot occur in UTF-8, so the conversion is refused before the file system
    // matters.
    const std::string bad = folder.path() + "/bad\xff";
    EXPECT_THROW(static_cast<void>(getAttributes(bad)), fundamentals::StringError);
    EXPECT_THROW(setReadOnly(bad, true), fundamentals::StringError);
    // The question turns the same exception into false plus a log line, where the setter lets it
    // through.
    EXPECT_FALSE(isReadOnly(bad));
    EXPECT_TRUE(hasLine(defaultLog, "Failed to determine read-only attribute, defaulting to false.", errorPriority));
}

TEST_F(FileAttributesTest, readOnlyRoundTrip)
{
    EXPECT_FALSE(isReadOnly(file));
    EXPECT_TRUE(isWritable(file));

    setReadOnly(file, true);
    EXPECT_TRUE(isReadOnly(file));
    EXPECT_FALSE(isWritable(file));
    // Masked before comparing, since other attribute bits may be set beside this one.
    EXPECT_EQ(getAttributes(file) & attributes::FILE_ATTRIBUTE_READONLY, attributes::FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(hasLine(fileSystemLog, "The file '" + file + "' read-only flag was set.", informationPriority));

    setReadOnly(file, false);
    EXPECT_FALSE(isReadOnly(file));
    EXPECT_TRUE(isWritable(file));
    EXPECT_TRUE(hasLine(fileSystemLog, "The file '" + file + "' read-only flag was unset.", informationPriority));
}

TEST_F(FileAttributesTest, settingAFlagThatIsAlreadySoChangesAndLogsNothing)
{
    attributes::FakeFileAttributes fake;
    const attributes::ReplacedFileAttributeSystem replaced(fake);
    // Neither flag is set at the start, so both setters are asked for the state that already
    // holds. A write count of 0 shows that they compare first and write only on a difference.
    fake.setFile(file, attributes::FILE_ATTRIBUTE_NORMAL);

    setReadOnly(file, false);
    setHidden(file, false);
    EXPECT_EQ(fake.writeCount(), 0);
    EXPECT_TRUE(fileSystemLog.texts().empty());
}

TEST_F(FileAttributesTest, settingOneFlagKeepsEveryOtherBit)
{
    attributes::FakeFileAttributes fake;
    const attributes::ReplacedFileAttributeSystem replaced(fake);
    // 0x20 is a bit that neither setter deals with. It must survive both calls, which shows that
    // they change one bit in the value they read and do not write a fresh one.
    fake.setFile(file, attributes::FILE_ATTRIBUTE_READONLY | 0x20);

    setHidden(file, true);
    EXPECT_EQ(fake.attributes(file).attributes,
        attributes::FILE_ATTRIBUTE_READONLY | attributes::FILE_ATTRIBUTE_HIDDEN | 0x20);
    EXPECT_TRUE(isHidden(file));
    setReadOnly(file, false);
    EXPECT_EQ(fake.attributes(file).attributes, attributes::FILE_ATTRIBUTE_HIDDEN | 0x20);
}

TEST_F(FileAttributesTest, hiddenIsNeverSetHereAndTheReadOnlyFlagStays)
{
    makeReadOnly();
    // On the real file system this request neither throws nor takes effect: the file stays visible
    // and its mode stays 0444.
    setHidden(file, true);
    EXPECT_FALSE(isHidden(file));
    EXPECT_TRUE(isReadOnly(file));
    EXPECT_EQ(permissionsOf(file), mode_t{0444});
}

TEST_F(FileAttributesTest, aFailedWriteOfTheBitsThrowsItsReason)
{
    attributes::FakeFileAttributes fake;
    const attributes::ReplacedFileAttributeSystem replaced(fake);
    fake.setFile(file, attributes::FILE_ATTRIBUTE_NORMAL);
    // EPERM is 1 on Linux, hence the code in both reasons. The file starts without flags, so
    // setting either to true needs a write and reaches this failure.
    fake.failWritesWith(EPERM);

    // Both setters share one signature, so a plain function pointer lets one loop check them with
    // their own reasons.
    struct Case {
        void (*set)(const std::string&, bool);
        std::string reason;
    };
    for (const Case& each : {Case{&setReadOnly, "Could not set read-only attribute, error code: 1."},
             Case{&setHidden, "Could not set hidden attribute, error code: 1."}}) {
        try {
            each.set(file, true);
            // Records the failure without leaving the test, so the second setter is still checked.
            ADD_FAILURE() << "no AttributeError for " << each.reason;
        } catch (const AttributeError& error) {
            EXPECT_EQ(error.message(), "Failed setting flag on file '" + file + "'.\nSpecific Reason: " + each.reason);
        }
    }
}

TEST_F(FileAttributesTest, addingPermissionsToAReadOnlyFileLeavesItReadOnly)
{
    makeReadOnly();
    // The read-only state is put back when the call ends, which undoes the requested write
    // permission: 0444 before, 0444 after. The debug line is the trace of that restoring step.
    addFilePermissions(file, Permissions::Write, FileClass::All);
    EXPECT_TRUE(isReadOnly(file));
    EXPECT_EQ(permissionsOf(file), mode_t{0444});
    EXPECT_TRUE(hasLine(defaultLog, "Executing 'Restore Read Only Attribute'.", Poco::Message::PRIO_DEBUG));
}

TEST_F(FileAttributesTest, makingAReadOnlyFileWritableGivesTheOwnerAloneWrite)
{
    makeReadOnly();
    makeWritable(file);
    EXPECT_TRUE(isWritable(file));
    // Only the owner's write bit is added: 0444 | 0200 = 0644.
    EXPECT_EQ(permissionsOf(file), mode_t{0644});
    EXPECT_TRUE(hasLine(
        fileSystemLog, "The file '" + file + "' is now writable by user, group, and other.", informationPriority));
}

TEST_F(FileAttributesTest, writeForAllClassesNeverAddsGroupOrOtherWrite)
{
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // The owner can already write, and write for group and other is not granted, so nothing is
    // left to add and the mode stays 0600.
    addFilePermissions(file, Permissions::Write, FileClass::All);
    EXPECT_EQ(permissionsOf(file), mode_t{0600});
    EXPECT_TRUE(hasLine(
        fileSystemLog, "File '" + file + "' already has the requested permissions (0x2) set.", informationPriority));

    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    // Asking for group write alone adds nothing, and the owner does not receive it instead.
    addFilePermissions(file, Permissions::Write, FileClass::Group);
    EXPECT_EQ(permissionsOf(file), mode_t{0400});
}

TEST_F(FileAttributesTest, permissionsOtherThanWriteAreAddedForTheirClasses)
{
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    addFilePermissions(file, Permissions::Read, FileClass::Group);
    // Read for the group is 0040, so 0600 | 0040 = 0640. The log shows the permission as 0x4,
    // before it is shifted to its class.
    EXPECT_EQ(permissionsOf(file), mode_t{0640});
    EXPECT_TRUE(hasLine(fileSystemLog, "Added permissions '0x4' on file '" + file + "'.", informationPriority));
}

TEST_F(FileAttributesTest, aFailedPermissionChangeThrowsAndStillRestoresReadOnly)
{
    // The bits say read-only, but there is no file whose permissions could change.
    attributes::FakeFileAttributes fake;
    const attributes::ReplacedFileAttributeSystem replaced(fake);
    fake.setFile(missing, attributes::FILE_ATTRIBUTE_READONLY);

    try {
        addFilePermissions(missing, Permissions::Write, FileClass::All);
        FAIL() << "no AttributeError";
    } catch (const AttributeError& error) {
        // Only the fixed parts of the message are compared, since the text between them comes from
        // the failure itself.
        EXPECT_NE(error.message().find("\nSpecific Reason: Could not add permissions '0x2': "), std::string::npos);
        EXPECT_NE(error.message().find(" (code: "), std::string::npos);
    }
    EXPECT_EQ(fake.attributes(missing).attributes, attributes::FILE_ATTRIBUTE_READONLY);
    // One write clears the flag before the permission change and one restores it after the
    // failure. The final value alone would not show that the flag had been lifted in between.
    EXPECT_EQ(fake.writeCount(), 2);
}

} // namespace
} // namespace zel::file_system
