/*
 * Checks which paths the Windows folder ids lead to when the answers come from environment
 * variables. A table drives the main test: each row gives the variables' states, which are put in
 * force before the lookup, and the status and path expected from it. Two further tests cover the
 * older numeric ids and the replacement of the process-wide lookup by a fake. Isolated folder
 * roots are set up first, so that the results don't depend on the home of whoever runs the tests.
 */
#include "platform/known_folders/KnownFolders.h"

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/platform/FakeKnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform::known_folders {
namespace {

using zel::test_support::IsolatedFolderRoots;
using zel::test_support::ScopedEnvironmentVariable;

// Placeholders in the expected paths: "<HOME>" for the isolated home.
struct FolderCase {
    // Serves only as the readable part of the test's name.
    std::string folder;
    Guid id;
    std::optional<std::string> variable; // the folder's own variable, when it has one
    // No value means the variable is unset, while an empty string means it is set but empty. The
    // table has both because both must lead to the fallback.
    std::optional<std::string> variableValue;
    std::optional<std::string> homeValue;
    std::int32_t status;
    // Empty in the rows whose status is not statusOk.
    std::string path;
};

std::string describe(const ::testing::TestParamInfo<FolderCase>& info)
{
    // Test names must be unique within a suite and several rows share a folder, so the index is
    // added: the first row is "LocalAppData_0" and the first profile row "Profile_8".
    return info.param.folder + "_" + std::to_string(info.index);
}

class KnownFolderLookup : public ::testing::TestWithParam<FolderCase> {
protected:
    IsolatedFolderRoots roots;
};

TEST_P(KnownFolderLookup, answersFromItsVariablesAndNeverFromTheRoot)
{
    const FolderCase& folderCase = GetParam();
    const std::string home = roots.root("HOME");
    // Replaces the placeholder only at the start of a text; 6 is its length. "<HOME>/.local/share"
    // becomes the isolated home followed by "/.local/share". A missing value passes through
    // unchanged and so stays unset.
    auto expand = [&](std::optional<std::string> text) {
        if (text && text->rfind("<HOME>", 0) == 0) {
            text = home + text->substr(6);
        }
        return text;
    };
    ScopedEnvironmentVariable homeVariable("HOME", expand(folderCase.homeValue));
    // Optional because some folders have no variable of their own. It is declared outside the if
    // so that the value is still in force during the lookup.
    std::optional<ScopedEnvironmentVariable> ownVariable;
    if (folderCase.variable) {
        ownVariable.emplace(*folderCase.variable, expand(folderCase.variableValue));
    }

    const FolderAnswer answer = SystemKnownFolders().knownFolder(folderCase.id);
    EXPECT_EQ(answer.status, folderCase.status);
    // The path always holds a string, so value() can't throw here.
    EXPECT_EQ(answer.path, expand(folderCase.path).value());
}

const std::string data = "XDG_DATA_HOME";
const std::string downloads = "XDG_DOWNLOAD_DIR";

// An own variable counts only when it holds an absolute path: "data/share" is passed over and the
// answer comes from the home. If the home is unset or empty too, the folder is not found, instead
// of becoming "/.local/share" at the root. Doubled and trailing slashes are removed, so
// "/data//share/" gives "/data/share". An id that is not known has a status of its own, even with
// a home set.
INSTANTIATE_TEST_SUITE_P(Folders, KnownFolderLookup,
    ::testing::Values(
        FolderCase{"LocalAppData", FOLDERID_LocalAppData, data, "/data/share", "<HOME>", statusOk, "/data/share"},
        FolderCase{"LocalAppData", FOLDERID_LocalAppData, data, "/data//share/", std::nullopt, statusOk, "/data/share"},
        FolderCase{
            "LocalAppData", FOLDERID_LocalAppData, data, std::nullopt, "<HOME>", statusOk, "<HOME>/.local/share"},
        FolderCase{"LocalAppData", FOLDERID_LocalAppData, data, "", "<HOME>/", statusOk, "<HOME>/.local/share"},
        FolderCase{
            "LocalAppData", FOLDERID_LocalAppData, data, "data/share", "<HOME>", statusOk, "<HOME>/.local/share"},
        FolderCase{"LocalAppData", FOLDERID_LocalAppData, data, "data/share", std::nullopt, statusFolderNotFound, ""},
        FolderCase{"LocalAppData", FOLDERID_LocalAppData, data, std::nullopt, std::nullopt, statusFolderNotFound, ""},
        FolderCase{"LocalAppData", FOLDERID_LocalAppData, data, "", "", statusFolderNotFound, ""},
        FolderCase{"Profile", FOLDERID_Profile, std::nullopt, std::nullopt, "<HOME>", statusOk, "<HOME>"},
        FolderCase{"Profile", FOLDERID_Profile, std::nullopt, std::nullopt, std::nullopt, statusFolderNotFound, ""},
        FolderCase{"Downloads", FOLDERID_Downloads, downloads, "/dl", "<HOME>", statusOk, "/dl"},
        FolderCase{"Downloads", FOLDERID_Downloads, downloads, std::nullopt, "<HOME>", statusOk, "<HOME>/Downloads"},
        FolderCase{"Downloads", FOLDERID_Downloads, downloads, "dl", "<HOME>", statusOk, "<HOME>/Downloads"},
        FolderCase{"Downloads", FOLDERID_Downloads, downloads, std::nullopt, std::nullopt, statusFolderNotFound, ""},
        FolderCase{
            "SavedGames", FOLDERID_SavedGames, std::nullopt, std::nullopt, "<HOME>", statusOk, "<HOME>/Saved Games"},
        FolderCase{
            "SavedGames", FOLDERID_SavedGames, std::nullopt, std::nullopt, std::nullopt, statusFolderNotFound, ""},
        FolderCase{"Unknown", Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, std::nullopt, std::nullopt, "<HOME>",
            statusUnknownFolder, ""}),
    describe);

TEST(LegacyFolderLookup, commonApplicationDataIsTheAllUsersVariableElseVarLib)
{
    const IsolatedFolderRoots roots;
    {
        const ScopedEnvironmentVariable allUsers("ALLUSERSPROFILE", "/srv/common/");
        EXPECT_EQ(SystemKnownFolders().legacyFolder(CSIDL_COMMON_APPDATA).path, "/srv/common");
    }
    // An empty variable must act like an unset one, or the answer would be an empty path.
    for (const std::optional<std::string>& unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnvironmentVariable allUsers("ALLUSERSPROFILE", unset);
        const FolderAnswer answer = SystemKnownFolders().legacyFolder(CSIDL_COMMON_APPDATA);
        EXPECT_EQ(answer.status, statusOk);
        EXPECT_EQ(answer.path, "/var/lib");
    }
    // An unknown id must not get the "/var/lib" fallback.
    const FolderAnswer unknown = SystemKnownFolders().legacyFolder(0x1C);
    EXPECT_EQ(unknown.status, statusUnknownFolder);
    EXPECT_EQ(unknown.path, "");
}

TEST(KnownFoldersReplacement, answersForTheProcessWhileInForce)
{
    const IsolatedFolderRoots roots;
    FakeKnownFolders fake;
    fake.setKnownFolder(FOLDERID_LocalAppData, FolderAnswer{statusOk, "/fake/local"});
    // Set twice for the same id to show that the later answer replaces the earlier one.
    fake.setKnownFolder(FOLDERID_LocalAppData, FolderAnswer{statusOk, "/fake/later"});
    {
        // The inner block bounds the replacement, and the fake is declared outside it so that it
        // outlives the replacement.
        const ReplacedKnownFolders replaced(fake);
        EXPECT_EQ(knownFolders().knownFolder(FOLDERID_LocalAppData).path, "/fake/later");
        // The fake was given no answer for this id. The status shows that the question is not
        // passed on to the system's lookup, which would have found a folder.
        EXPECT_EQ(knownFolders().legacyFolder(CSIDL_COMMON_APPDATA).status, statusUnknownFolder);
    }
    // The system's lookup answers again once the block has ended, now from the isolated data
    // folder.
    EXPECT_EQ(knownFolders().knownFolder(FOLDERID_LocalAppData).path, roots.root("XDG_DATA_HOME"));
}

} // namespace
} // namespace platform::known_folders
