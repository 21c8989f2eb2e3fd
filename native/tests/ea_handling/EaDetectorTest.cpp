/*
 * Checks the way from a recorded game folder to a launch address. Folders are recorded in a
 * settings file, detection reads the installer manifest under each one, and a game with usable
 * content IDs counts as detected while the others lose their record. The IDs land in a table that
 * belongs to neither the detector nor the launcher, so a launcher built later finds them by game
 * ID alone, and a launch before a successful read is an error. Because that table outlives a
 * single object, the tests without the fixture each use a made-up game ID of their own.
 */
#include "zel/ea_handling/EaDetector.h"

#include "zel/ea_handling/EaContentIds.h"
#include "zel/ea_handling/EaGameDirectories.h"
#include "zel/ea_handling/EaLauncher.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/PathError.h"
#include "zel/fundamentals/Platforms.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogicErrors.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <QtCore/QSettings>

#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zel::ea_handling {
namespace {

using environment::ZelGameId;
using file_system::Path;
using platform::desktop_start::RecordingDesktopStarter;
using test_support::logicErrorOf;
namespace game_ids = environment::game_ids;

// The argument goes in as raw XML, so callers pass whole contentID elements and escape special
// characters themselves. An empty string gives a manifest that is well formed but has an empty ID
// list.
std::string manifestWith(const std::string& contentIds)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DiPManifest version=\"4.0\">\n"
           "  <gameTitles><gameTitle locale=\"en_US\">Game</gameTitle></gameTitles>\n"
           "  <contentIDs>"
        + contentIds + "</contentIDs>\n</DiPManifest>\n";
}

// Game folders recorded in a configuration folder, each with an installer manifest or none.
class EaDetectorTest : public ::testing::Test {
protected:
    // Records the game's folder as a launcher started from it would, with the manifest when given.
    void install(const ZelGameId& gameId, const std::string* manifest) const
    {
        // The folder is named after the game ID, which lets the tests rebuild a manifest path or
        // delete one game's folder by name.
        const std::string folder = m_games.path() + "/" + gameId.text().toStdString();
        std::filesystem::create_directories(folder);
        // Without a manifest the folder still exists and is still recorded, so detection meets a
        // valid folder that lacks the installer file.
        if (manifest != nullptr) {
            m_games.writeFile(gameId.text().toStdString() + "/__Installer/installerdata.xml", *manifest);
        }
        (void)storeGameDirectory(
            Path(folder), fundamentals::platforms::eaApp, gameId, QString::fromStdString(m_config.path()));
    }

    [[nodiscard]] settings::EndingSettings openFile() const
    {
        // Any platform other than the EA app makes this call open the file without recording
        // anything, so the folder and game passed here leave no trace in it.
        return storeGameDirectory(Path(m_games.path()), fundamentals::platforms::steam, game_ids::tallis,
            QString::fromStdString(m_config.path()));
    }

    [[nodiscard]] std::set<ZelGameId> recordedGames() const
    {
        std::set<ZelGameId> games;
        // Opens the file anew instead of asking the detector, so a removal counts only once it is
        // visible outside the detector's own settings object.
        for (const auto& [gameId, folder] : storedGameDirectories(*openFile())) {
            games.insert(gameId);
        }
        return games;
    }

    // Declared first and therefore destroyed last, after both temporary folders.
    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_config;
    test_support::TemporaryFolder m_games;
};

TEST_F(EaDetectorTest, detectsReadableManifestsAndForgetsTheRest)
{
    const std::string twoIds = manifestWith("<contentID>A</contentID><contentID>B</contentID>");
    const std::string noId = manifestWith("");
    // The first ID is acceptable and the second decodes to A&calc. One bad ID must refuse the
    // whole manifest, otherwise the game would stay detected with 1234 alone.
    const std::string hostile = manifestWith("<contentID>1234</contentID><contentID>A&amp;calc</contentID>");
    install(game_ids::tallis, &twoIds);
    install(game_ids::vantor3104, nullptr);
    install(game_ids::grimoval3, &noId);
    install(game_ids::grimoval3ModsEditor, &hostile);

    EaDetector detector(openFile());
    EXPECT_EQ(detector.platform(), fundamentals::platforms::eaApp);
    EXPECT_EQ(detector.detect(), std::set<ZelGameId>{game_ids::tallis});

    EXPECT_EQ(recordedGames(), std::set<ZelGameId>{game_ids::tallis});
    EXPECT_TRUE(m_log.contains("Detected eaApp game 'tallis'.", Poco::Message::PRIO_DEBUG));
    EXPECT_TRUE(m_log.contains("Removing game directory of 'vantor3104'.", Poco::Message::PRIO_INFORMATION));
    const std::string grimovalManifest = m_games.path() + "/grimoval3/__Installer/installerdata.xml";
    EXPECT_TRUE(m_log.contains(
        "Malformed manifest detected at '" + grimovalManifest + "'. Manifest file doesn't contain any app IDs.",
        Poco::Message::PRIO_ERROR));
    // A manifest that cannot be used costs the game its record, just as a missing one does; the
    // error line before it gives the reason.
    EXPECT_TRUE(m_log.contains("Removing game directory of 'grimoval3'."));
    EXPECT_TRUE(m_log.contains("The content ID 'A&calc'", Poco::Message::PRIO_ERROR));
    EXPECT_TRUE(m_log.contains("Removing game directory of 'grimoval3ModsEditor'."));

    RecordingDesktopStarter starter;
    EaLauncher launcher(starter);
    launcher.launch(game_ids::tallis);
    // Both IDs of the manifest go into one address, in document order and joined by a comma.
    EXPECT_EQ(starter.addresses(), std::vector<std::string>{"origin2://game/launch/?offerIds=A,B"});
    EXPECT_TRUE(starter.programs().empty());
    // The refused manifest left nothing in the table, not even its valid first ID, so the launch
    // fails before the starter is asked and the address count stays at one.
    EXPECT_EQ(logicErrorOf([&] { launcher.launch(game_ids::grimoval3ModsEditor); }),
        "The ZEL Game ID 'grimoval3ModsEditor' does not have a mapping to an EA App IDs.");
    EXPECT_EQ(starter.addresses().size(), 1U);

    // Nothing left to find: the file is empty and the detection says so.
    std::filesystem::remove_all(m_games.path() + "/tallis");
    // The same detector looks at the disk again on each call, so a game found the first time is
    // dropped once its folder is gone.
    EXPECT_TRUE(detector.detect().empty());
    EXPECT_TRUE(recordedGames().empty());
    EXPECT_TRUE(m_log.contains("No games detected for platform 'eaApp'."));
}

TEST_F(EaDetectorTest, aRecordedTextThatIsNoPathFailsTheDetection)
{
    // Written by hand because a Path cannot hold this text. Such a record is not quietly forgotten
    // like a missing manifest: the exception leaves detect().
    m_config.writeFile("EaAppDetection.ini", "[InstallPaths]\ntallis=\"/games/a|b\"\n");
    EaDetector detector(openFile());
    EXPECT_THROW((void)detector.detect(), file_system::PathError);
}

TEST(EaContentIdsTest, readsTheIdsOfTheRootsContentIdListsOnly)
{
    test_support::DefaultLoggerCapture log;
    test_support::TemporaryFolder folder;
    const ZelGameId gameId(QStringLiteral("contentIdReader"));
    // X sits one element too deep inside the list and Y belongs to a list that is not directly
    // under the root, so both are skipped. The two root lists are joined in order and the repeated
    // ID is kept, giving three entries.
    const Path manifest(folder.writeFile("installerdata.xml",
        "<root><contentIDs><contentID>OFB-EAST:109552</contentID><other><contentID>X</contentID></other>"
        "<contentID>2.0_b</contentID></contentIDs>"
        "<nested><contentIDs><contentID>Y</contentID></contentIDs></nested>"
        "<contentIDs><contentID>OFB-EAST:109552</contentID></contentIDs></root>"));

    readContentIds(gameId, manifest);
    EXPECT_EQ(detectedContentIdsFor(gameId),
        (QStringList{QStringLiteral("OFB-EAST:109552"), QStringLiteral("2.0_b"), QStringLiteral("OFB-EAST:109552")}));
    EXPECT_TRUE(
        log.contains("Searching for app ids in '" + manifest.text() + "' that correspond to 'contentIdReader'."));

    RecordingDesktopStarter starter;
    EaLauncher(starter).launch(gameId);
    EXPECT_EQ(starter.addresses(),
        std::vector<std::string>{"origin2://game/launch/?offerIds=OFB-EAST:109552,2.0_b,OFB-EAST:109552"});
}

TEST(EaContentIdsTest, malformedManifestsAreRefusedAndKeepTheEarlierIds)
{
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The common part of the refusal message, for cases where the quoted ID itself is not checked.
    const char* const unsafe = "is empty or holds a character other than";
    // Element names are matched with their case, and IDs are checked after XML decoding but
    // without trimming, so a leading space is refused. An encoded %26 fails on the percent sign
    // itself. In the caret and empty ID cases a valid ID comes first, which shows that nothing is
    // stored before the whole list has passed.
    const std::vector<Case> cases{
        {"empty file", "", "No root element in the manifest file."},
        {"no list", "<root><contentID>A</contentID></root>", "Manifest file doesn't contain any app IDs."},
        {"list without ids", "<root><contentIDs/></root>", "Manifest file doesn't contain any app IDs."},
        {"wrong case", "<root><contentids><contentID>A</contentID></contentids></root>",
            "Manifest file doesn't contain any app IDs."},
        {"ampersand", manifestWith("<contentID>A&amp;calc</contentID>"), "The content ID 'A&calc' "},
        {"pipe", manifestWith("<contentID>A|calc</contentID>"), "The content ID 'A|calc' "},
        {"caret", manifestWith("<contentID>A</contentID><contentID>^calc</contentID>"), unsafe},
        {"percent", manifestWith("<contentID>A%26calc</contentID>"), unsafe},
        {"space", manifestWith("<contentID> A</contentID>"), unsafe},
        {"slash", manifestWith("<contentID>../A</contentID>"), unsafe},
        {"not ASCII", manifestWith("<contentID>Ä</contentID>"), unsafe},
        {"empty id", manifestWith("<contentID>A</contentID><contentID></contentID>"), unsafe},
    };
    test_support::TemporaryFolder folder;
    const ZelGameId gameId(QStringLiteral("malformedReader"));
    // Gives the table a known entry that every refused manifest below must leave untouched.
    readContentIds(gameId, Path(folder.writeFile("good.xml", manifestWith("<contentID>good</contentID>"))));

    for (const Case& item : cases) {
        const Path manifest(folder.writeFile("installerdata.xml", item.text));
        try {
            readContentIds(gameId, manifest);
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << item.name << ": no error";
        } catch (const error_handling::TracedError& error) {
            EXPECT_NE(error.message().find(item.error), std::string::npos) << item.name << ": " << error.message();
        }
        EXPECT_EQ(detectedContentIdsFor(gameId), QStringList{QStringLiteral("good")}) << item.name;
    }

    try {
        readContentIds(gameId, Path(folder.path() + "/missing.xml"));
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        // Searching backwards from position 0 can match only at the start, so this compares the
        // beginning of the message and leaves the reason after it open.
        EXPECT_EQ(
            error.message().rfind("Unable to open the manifest file '" + folder.path() + "/missing.xml'. ", 0), 0U)
            << error.message();
    }
}

TEST(EaLauncherTest, aFailedStartIsAnError)
{
    test_support::DefaultLoggerCapture log;
    test_support::TemporaryFolder folder;
    const ZelGameId gameId(QStringLiteral("launchedGame"));
    readContentIds(gameId, Path(folder.writeFile("m.xml", manifestWith("<contentID>71</contentID>"))));
    RecordingDesktopStarter starter;
    starter.setResult(process_launching::Pid(77));

    EaLauncher(starter).launch(gameId);
    EXPECT_EQ(starter.addresses(), std::vector<std::string>{"origin2://game/launch/?offerIds=71"});
    EXPECT_TRUE(log.contains("Requested to launch the EA App game 'launchedGame' via protocol."));
    EXPECT_TRUE(log.contains("The EA App game 'launchedGame' was launched via protocol under PID 77."));

    // An empty result means that no process was started, which the launcher must turn into an
    // exception instead of a log line.
    starter.setResult({});
    try {
        EaLauncher(starter).launch(gameId);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to launch the EA App game 'launchedGame' via protocol.");
    }
}

// Detection on a worker thread while launches read the table; meaningful under the thread checker.
TEST(EaLauncherTest, launchesMayReadWhileADetectionWrites)
{
    test_support::TemporaryFolder folder;
    const ZelGameId gameId(QStringLiteral("sharedGame"));
    const Path manifest(folder.writeFile("m.xml", manifestWith("<contentID>1</contentID><contentID>2</contentID>")));
    // The first read happens before the thread starts, since a launch without a table entry would
    // throw.
    readContentIds(gameId, manifest);

    std::atomic<bool> done{false};
    std::thread detection([&] {
        for (int round = 0; round < 200; ++round) {
            // Each round replaces the entry with equal content. Appending would show up as 1,2,1,2
            // in an address, and a half-written list as a shorter one.
            readContentIds(gameId, manifest);
        }
        done = true;
    });
    RecordingDesktopStarter starter;
    while (!done) {
        EaLauncher(starter).launch(gameId);
    }
    // The thread uses locals of this test and must be joined before they go; destroying a joinable
    // std::thread ends the program.
    detection.join();
    // How many launches fit in depends on scheduling, so the content of each address is checked
    // and not their number.
    for (const std::string& address : starter.addresses()) {
        ASSERT_EQ(address, "origin2://game/launch/?offerIds=1,2");
    }
}

} // namespace
} // namespace zel::ea_handling
