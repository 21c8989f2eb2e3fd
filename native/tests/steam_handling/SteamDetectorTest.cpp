/*
 * Runs the detection on an imitation of a Steam installation. A registry value names the Steam
 * folder, the libraries file in it names the library folders, and a manifest file in a library's
 * "steamapps" folder marks an installed game. The detection follows this chain, returns the set of
 * games and remembers an app id for each, which the tests read back through the launcher. What is
 * remembered outlives the detector object, so a later detection or launch still sees it.
 */
#include "zel/steam_handling/SteamDetector.h"

#include "zel/error_handling/TracedError.h"
#include "zel/steam_handling/SteamAppIds.h"
#include "zel/steam_handling/SteamFolders.h"
#include "zel/steam_handling/SteamLauncher.h"

#include "platform/registry/RegistryKey.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace zel::steam_handling {
namespace {

using environment::ZelGameId;
namespace game_ids = environment::game_ids;

void writeEmptyFile(const std::string& path)
{
    // An ofstream creates a file but not its folders, so these come first. Nothing is written to
    // the file, because its presence alone marks an installation.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path).close();
}

// A Steam installation in a temporary folder, named by the registry of the test's own root.
class SteamDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { steamKey().setValue(QStringLiteral("SteamPath"), QString::fromStdString(m_steam.path())); }

    // The result is dropped because a test may already have removed the value itself.
    void TearDown() override { (void)steamKey().remove(QStringLiteral("SteamPath")); }

    static platform::registry::RegistryKey steamKey()
    {
        return platform::registry::RegistryKey(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Valve\\Steam"));
    }

    void writeLibraries(const std::string& text) const { m_steam.writeFile("steamapps/libraryfolders.vdf", text); }

    // The libraries file naming the folders as numbered libraries.
    void writeLibraries(const std::vector<std::string>& folders) const
    {
        std::string text = "\"libraryfolders\"\n{\n";
        for (std::size_t index = 0; index < folders.size(); ++index) {
            // Doubled braces print as single ones, so the folder "/x" at index 0 becomes "0" {
            // "path" "/x" }. The folder is not escaped and must therefore hold no quotes or
            // backslashes.
            text += fmt::format("\t\"{}\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t}}\n", index, folders[index]);
        }
        writeLibraries(text + "}\n");
    }

    static void installIn(const std::string& library, SteamAppId appId)
    {
        writeEmptyFile(library + fmt::format("/steamapps/appmanifest_{}.acf", appId));
    }

    // The app ids of a game, in detection order.
    static std::vector<SteamAppId> appIdsOf(const ZelGameId& gameId)
    {
        std::vector<SteamAppId> appIds;
        // A game can have several app ids, so the search goes on after the first match.
        for (const auto& [appId, game] : detectableAppIds()) {
            if (game == gameId) {
                appIds.push_back(appId);
            }
        }
        return appIds;
    }

    // Where the launcher sends the game: the app id remembered for it.
    static std::string launchAddressOf(const ZelGameId& gameId)
    {
        // The recording starter keeps the address instead of opening it. A game without a
        // remembered app id makes launch() throw before there is an address to return.
        platform::desktop_start::RecordingDesktopStarter starter;
        SteamLauncher(starter).launch(gameId);
        return starter.addresses().at(0);
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_steam;
    test_support::TemporaryFolder m_libraries;
};

TEST_F(SteamDetectorTest, withoutSteamNothingIsDetected)
{
    (void)steamKey().remove(QStringLiteral("SteamPath"));
    // A missing Steam is an ordinary state: the result is empty and only debug lines are logged.
    EXPECT_TRUE(SteamDetector().detect().empty());
    EXPECT_TRUE(m_log.contains("Failed to detect Steam, assuming that it's not installed.", Poco::Message::PRIO_DEBUG));
    EXPECT_TRUE(
        m_log.contains("No steam installation detected. Skipping steam games detection.", Poco::Message::PRIO_DEBUG));
}

TEST_F(SteamDetectorTest, aMissingLibrariesFileFailsTheDetection)
{
    // SetUp names a Steam folder, but no libraries file is in it. The empty name in the message
    // matches the parser, which gives a root without a name for an empty text.
    try {
        (void)SteamDetector().detect();
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        // The outer message does not tell the cause, which has to be looked up in rootException().
        EXPECT_EQ(error.message(), "Failure while trying to find installed games.");
        EXPECT_NE(error.rootException().find("The 'libraryfolders.vdf' is not valid as it has an incorrect name ''."),
            std::string::npos)
            << error.rootException();
    }
}

TEST_F(SteamDetectorTest, badLibrariesFilesFailTheDetectionWithTheirCause)
{
    struct Case {
        const char* name;
        std::string text;
        const char* cause;
    };
    // The 5000 bare braces count as malformed because a root needs a name, while the named levels
    // get as far as the nesting limit. In the last case library '0' is valid, yet the missing path
    // of '7' fails the whole detection.
    const std::vector<Case> cases{
        {"wrong root", R"("apps" { })", "incorrect name 'apps'"},
        {"malformed", R"("libraryfolders" { "0" { "path" )", "malformed"},
        {"deeply nested", std::string(5000, '{'), "malformed"},
        {"nested past the limit",
            [] {
                std::string text = "\"libraryfolders\" ";
                // The levels are never closed, but the depth limit stops the parser before the
                // missing braces matter.
                for (int level = 0; level < 100; ++level) {
                    text += "{ \"1\" ";
                }
                return text;
            }(),
            "nesting deeper"},
        {"library without path", R"("libraryfolders" { "0" { "path" "/x" } "7" { "label" "" } })",
            "The Steam library '7' has no 'path'."},
    };
    for (const Case& item : cases) {
        writeLibraries(item.text);
        try {
            (void)SteamDetector().detect();
            ADD_FAILURE() << item.name << ": no error";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Failure while trying to find installed games.") << item.name;
            EXPECT_NE(error.rootException().find(item.cause), std::string::npos)
                << item.name << ": " << error.rootException();
        }
    }
}

TEST_F(SteamDetectorTest, librariesFileWithoutNumberedLibrariesSearchesTheInstallation)
{
    // "contentstatsid" is a plain value and "label" is not a library key although it holds a path.
    // With no library left, the Steam folder's own "steamapps" is searched.
    writeLibraries(R"("LibraryFolders" { "contentstatsid" "5" "label" { "path" "/nowhere" } })");
    EXPECT_EQ(readLibraryFolders(file_system::Path(m_steam.path())),
        std::vector<file_system::Path>{file_system::Path(m_steam.path() + "/steamapps")});

    installIn(m_steam.path(), appIdsOf(game_ids::tallis).at(0));
    EXPECT_EQ(SteamDetector().detect(), std::set<ZelGameId>{game_ids::tallis});
}

TEST_F(SteamDetectorTest, librariesAreReadWithALowerCaseRootAndEscapedPaths)
{
    // Both "0" and "libraryfolder 1" count as libraries. The doubled backslash is read as one, and
    // "/steamapps" is added to each path.
    writeLibraries(R"("libraryfolders" { "0" { "path" "/games\\one" } "libraryfolder 1" { "path" "/games/two" } })");
    EXPECT_EQ(readLibraryFolders(file_system::Path(m_steam.path())),
        (std::vector<file_system::Path>{
            file_system::Path("/games\\one/steamapps"), file_system::Path("/games/two/steamapps")}));
}

TEST_F(SteamDetectorTest, aGameInTwoLibrariesIsDetectedOnceAndItsLastAppIdKept)
{
    const std::string first = m_libraries.path() + "/first";
    const std::string second = m_libraries.path() + "/second";
    writeLibraries(std::vector<std::string>{first, second});
    const std::vector<SteamAppId> grimoval3 = appIdsOf(game_ids::grimoval3);
    // The indexes 0 and 2 are used below, so the test stops here if the table holds fewer rows for
    // this game.
    ASSERT_EQ(grimoval3.size(), 3U);
    installIn(first, grimoval3[0]);
    installIn(second, grimoval3[0]);
    installIn(second, grimoval3[2]);
    const SteamAppId vantor = appIdsOf(game_ids::vantor3104).at(0);
    installIn(second, vantor);

    EXPECT_EQ(SteamDetector().detect(), (std::set<ZelGameId>{game_ids::grimoval3, game_ids::vantor3104}));
    // The first app id is found in both libraries and the third only in the second one. The set
    // still holds the game once, and the third id, being found last, replaces the first as the one
    // to launch.
    EXPECT_EQ(launchAddressOf(game_ids::grimoval3), fmt::format("steam://run/{}", grimoval3[2]));
    EXPECT_EQ(launchAddressOf(game_ids::vantor3104), fmt::format("steam://run/{}", vantor));
    EXPECT_TRUE(
        m_log.contains(fmt::format("Memorizing that 'grimoval3' game id maps to '{}' steam app id.", grimoval3[2])));
    EXPECT_TRUE(m_log.contains("Detected steam game 'vantor3104'."));

    // A later detection that finds nothing keeps what was remembered.
    writeLibraries(std::vector<std::string>{m_libraries.path() + "/empty"});
    // The folder "empty" was never created, so a library that is missing on disk counts as one
    // without games and is no error.
    EXPECT_TRUE(SteamDetector().detect().empty());
    EXPECT_TRUE(m_log.contains("No games detected for platform 'steam'."));
    EXPECT_EQ(launchAddressOf(game_ids::grimoval3), fmt::format("steam://run/{}", grimoval3[2]));
}

TEST_F(SteamDetectorTest, aFolderNamedLikeAManifestIsNoInstallation)
{
    const std::string library = m_libraries.path() + "/only";
    // The vector type is spelled out because a bare {library} would pick the overload that takes
    // the whole file text.
    writeLibraries(std::vector<std::string>{library});
    // Creating "inside" turns the manifest's name into a folder. The detection therefore has to
    // look for a file and not just for the name.
    writeEmptyFile(
        library + fmt::format("/steamapps/appmanifest_{}.acf/inside", appIdsOf(game_ids::grimoval3ModsEditor).at(0)));
    EXPECT_TRUE(SteamDetector().detect().empty());
}

} // namespace
} // namespace zel::steam_handling
