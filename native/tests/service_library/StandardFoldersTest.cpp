/*
 * Checks how standard folder paths are found and what happens when the system's lookup gives no
 * usable answer. One fixture works on isolated folder roots, the other replaces the lookup with a
 * fake, which opens the way to the environment fallback and to answers that are not UTF-8. The two
 * kinds of functions fail differently: the common folder functions throw, while knownFolderPath
 * logs one error and returns an empty string. The captured log is therefore part of what the tests
 * compare.
 */
#include "zel/service_library/StandardFolders.h"

#include "zel/fundamentals/text/StringError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/platform/FakeKnownFolders.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zel::service_library {
namespace {

namespace folders = platform::known_folders;
using test_support::DefaultLoggerCapture;
using test_support::IsolatedFolderRoots;
using test_support::ScopedEnvironmentVariable;

class StandardFoldersTest : public ::testing::Test {
protected:
    IsolatedFolderRoots roots;
    DefaultLoggerCapture capture;
};

// The system's lookup failing, as when the shell has no such folder.
class FailingLookup : public StandardFoldersTest {
protected:
    folders::FakeKnownFolders fake;
    // Declared after the fake it refers to, so the fake is built first and is destroyed last.
    folders::ReplacedKnownFolders replaced{fake};
};

TEST_F(StandardFoldersTest, theStoreClientFoldersLieBelowCommonApplicationData)
{
    const std::string common = roots.root("ALLUSERSPROFILE");
    EXPECT_EQ(commonNivDirectory(), common + "/NIV.com");
    EXPECT_EQ(commonVessaDirectory(), common + "/NIV.com/Vessa");
}

TEST_F(FailingLookup, commonFoldersFallBackToTheVariableAndThrowWithoutIt)
{
    {
        const ScopedEnvironmentVariable common("ALLUSERSPROFILE", "/srv/ProgramData");
        // The fake has been given no answer for this folder, so the path can come only from the
        // variable set above.
        EXPECT_EQ(commonVessaDirectory(), "/srv/ProgramData/NIV.com/Vessa");
    }
    const ScopedEnvironmentVariable noCommon("ALLUSERSPROFILE", std::nullopt);
    EXPECT_THROW(static_cast<void>(commonVessaDirectory()), Poco::NotFoundException);
}

TEST_F(FailingLookup, environmentReferencesInTheFallbackAreExpanded)
{
    const ScopedEnvironmentVariable drive("ZEL_TEST_SYSTEM_DRIVE", "/mnt/c");
    // The value refers to a second variable: /mnt/c replaces the reference, then /NIV.com is
    // appended to /mnt/c/ProgramData.
    const ScopedEnvironmentVariable common("ALLUSERSPROFILE", "$ZEL_TEST_SYSTEM_DRIVE/ProgramData");
    EXPECT_EQ(commonNivDirectory(), "/mnt/c/ProgramData/NIV.com");
}

TEST_F(FailingLookup, aShellAnswerThatIsNotUtf8IsRefused)
{
    // The byte 0xff occurs nowhere in UTF-8. The status is a success, so the bad text is refused
    // with an exception and not passed over for the variable.
    fake.setLegacyFolder(folders::CSIDL_COMMON_APPDATA, folders::FolderAnswer{folders::statusOk, "/srv/bad\xff"});
    EXPECT_THROW(static_cast<void>(shellFolderPath(folders::CSIDL_COMMON_APPDATA, "ALLUSERSPROFILE")),
        fundamentals::StringError);
    // A valid name outside ASCII passes, which shows that the encoding alone caused the refusal.
    fake.setLegacyFolder(folders::CSIDL_COMMON_APPDATA, folders::FolderAnswer{folders::statusOk, "/srv/über"});
    EXPECT_EQ(shellFolderPath(folders::CSIDL_COMMON_APPDATA, "ALLUSERSPROFILE"), "/srv/über");
}

TEST(KnownFolderIdText, isTheBracedUpperCaseRegistryForm)
{
    EXPECT_EQ(knownFolderIdText(folders::FOLDERID_LocalAppData), "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}");
    // Small numbers show the zero padding: 0x1A becomes 0000001A and 0x2 becomes 0002. The first
    // two of the eight bytes form the fourth group, the other six the last.
    EXPECT_EQ(knownFolderIdText(folders::Guid{0x1A, 0x2, 0xB, {0, 1, 2, 3, 4, 5, 6, 0xFF}}),
        "{0000001A-0002-000B-0001-0203040506FF}");
}

TEST_F(StandardFoldersTest, knownFolderPathAnswersTheSystemsFolder)
{
    EXPECT_EQ(knownFolderPath(folders::FOLDERID_LocalAppData), roots.root("XDG_DATA_HOME"));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(StandardFoldersTest, anUnknownFolderIsLoggedWithItsIdAndNegativeCode)
{
    const folders::Guid unknown{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(knownFolderPath(unknown), "");
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_ERROR);
    EXPECT_TRUE(capture.contains("Failed to get known directory path for Folder ID "
                                 "'{12345678-9ABC-DEF0-0102-030405060708}', error -2147024809."));
}

TEST_F(StandardFoldersTest, aLocalDataFolderThatCannotBeFoundIsEmptyNeverTheRoot)
{
    const ScopedEnvironmentVariable noData("XDG_DATA_HOME", std::nullopt);
    // Both variables have to go, because the XDG rules derive the data folder from HOME when
    // XDG_DATA_HOME is unset.
    const ScopedEnvironmentVariable noHome("HOME", std::nullopt);
    EXPECT_EQ(knownFolderPath(folders::FOLDERID_LocalAppData), "");
    EXPECT_TRUE(capture.contains("Failed to get known directory path for Folder ID "
                                 "'{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}', error -2147024894."));
}

TEST_F(FailingLookup, aKnownFolderThatIsNotUtf8IsLoggedAndEmpty)
{
    // The byte 0xc3 opens a two-byte sequence, and the text ends before its second byte.
    fake.setKnownFolder(folders::FOLDERID_Profile, folders::FolderAnswer{folders::statusOk, "/home/bad\xc3"});
    EXPECT_EQ(knownFolderPath(folders::FOLDERID_Profile), "");
    ASSERT_EQ(capture.messages().size(), 1U);
    // The expected text stops before the exception's own words, so their wording may change
    // without breaking this test.
    EXPECT_TRUE(capture.contains("Failed to convert known directory path for Folder ID "
                                 "'{5E6C858F-0E22-4760-9AFE-EA3317B67173}'. Exception: "));
}

} // namespace
} // namespace zel::service_library
