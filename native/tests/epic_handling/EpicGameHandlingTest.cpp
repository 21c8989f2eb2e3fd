/*
 * Tests the Epic side of finding installed games, starting them and opening their store pages.
 * Detection reads the launcher's installed list from a temporary folder that stands in for the
 * common application data folder, and turns AppNames into game ids through the appNames() table.
 * EpicLauncher and EpicPurchaser go the other way: they turn an id into a com.epicgames.launcher
 * address and pass it to a desktop starter, here one that records addresses and returns a prepared
 * result. An id without a mapping is a logic error, while a start that fails is a TracedError.
 */
#include "zel/epic_handling/EpicAppNames.h"
#include "zel/epic_handling/EpicDetector.h"
#include "zel/epic_handling/EpicLauncher.h"
#include "zel/epic_handling/EpicManifest.h"
#include "zel/epic_handling/EpicPurchaser.h"

#include "zel/error_handling/TracedError.h"
#include "zel/json/JsonError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogicErrors.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/FakeKnownFolders.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::epic_handling {
namespace {

using environment::ZelGameId;
using platform::desktop_start::RecordingDesktopStarter;
using test_support::logicErrorOf;
namespace game_ids = environment::game_ids;
namespace dlc_ids = environment::dlc_ids;

// The AppName under which the launcher starts the game.
std::string appNameOf(const ZelGameId& gameId)
{
    // The table is keyed by AppName, so finding the name for a game means walking it.
    for (const auto& [name, game] : appNames()) {
        if (game == gameId) {
            return name;
        }
    }
    // An empty name means that the game has no entry in the table.
    return {};
}

// The texts are pasted into the JSON without escaping, so a quote or backslash in either argument
// would break the list.
std::string entry(const std::string& appName, const std::string& location)
{
    return R"({"AppName": ")" + appName + R"(", "InstallLocation": ")" + location + R"(", "AppVersion": "1.0"})";
}

// The Epic launcher's installed list in a temporary common application data folder.
class EpicDetectorTest : public ::testing::Test {
protected:
    // The fake folders are already installed when this runs, since m_replaced is built with the
    // fixture; only the path is filled in here.
    void SetUp() override
    {
        m_folders.setLegacyFolder(
            platform::known_folders::CSIDL_COMMON_APPDATA, {platform::known_folders::statusOk, m_programData.path()});
    }

    // The elements go between the brackets as they are, commas included, so a test can also write
    // elements that are not objects.
    void writeList(const std::string& elements) const
    {
        m_programData.writeFile(
            "Epic/UnrealEngineLauncher/LauncherInstalled.dat", R"({"InstallationList": [)" + elements + "]}");
    }

    // Looks up the manifest path anew on each call, so a test can change the folders or the file
    // between two detections.
    std::set<ZelGameId> detect() const { return EpicDetector(defaultManifestPath()).detect(); }

    // Returns the message of an error of the given type or one derived from it. Any other
    // exception leaves this function and fails the test, and the text at the end is returned only
    // when nothing was thrown.
    template <typename Error>
    std::string errorOfDetection() const
    {
        try {
            (void)detect();
        } catch (const Error& error) {
            return error.message();
        }
        return "no error of the type";
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_programData;
    platform::known_folders::FakeKnownFolders m_folders;
    // Declared after m_folders, which it is built from; members are destroyed in reverse order, so
    // it goes first.
    platform::known_folders::ReplacedKnownFolders m_replaced{m_folders};
};

TEST_F(EpicDetectorTest, theManifestLiesBelowTheProgramDataFolder)
{
    EXPECT_EQ(programDataPath().value().text(), m_programData.path());
    EXPECT_EQ(defaultManifestPath().value().text(),
        m_programData.path() + "/Epic/UnrealEngineLauncher/LauncherInstalled.dat");
}

TEST_F(EpicDetectorTest, gamesAreFoundByTheirAppNames)
{
    // Three entries but two games: the second "Quarry" maps to the same id, and the result is a
    // set.
    writeList(entry("Quarry", "/games/quarry") + "," + entry(appNameOf(game_ids::grimoval3ModsEditor), "/games/g3m")
        + "," + entry("Quarry", "/games/second"));
    EXPECT_EQ(detect(), (std::set<ZelGameId>{game_ids::vantor3104, game_ids::grimoval3ModsEditor}));
    EXPECT_TRUE(m_log.contains("Found game 'vantor3104' on epic."));
    EXPECT_TRUE(m_log.contains("Found game 'grimoval3ModsEditor' on epic."));
}

TEST_F(EpicDetectorTest, unusableEntriesAreSkipped)
{
    writeList(R"({"AppName": "Quarry"},)" + entry("Quarry", "/games/quarry")
        + R"(,{"InstallLocation": "/games/other"},{"AppName": null, "InstallLocation": "/x"},)"
        + entry("Quarry", "")
        // A number is no name or path, although it has a text form.
        + R"(,{"AppName": 7, "InstallLocation": "/games/seven"},{"AppName": "Quarry", "InstallLocation": 5})");
    EXPECT_EQ(detect(), std::set<ZelGameId>{game_ids::vantor3104});
    const auto lines = m_log.lines();
    // The six are: no InstallLocation, no AppName, a null AppName, an empty InstallLocation, the
    // number 7 as a name and the number 5 as a path. Only the second element is usable.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("Failed parsing installation list entry: "); }),
        6);
    EXPECT_TRUE(m_log.contains("Failed parsing installation list entry: Failed to locate JSON field 'InstallLocation'.",
        Poco::Message::PRIO_DEBUG));
    EXPECT_TRUE(m_log.contains("Failed parsing installation list entry: Cannot convert the value 'AppName' in "
                               "'Epic manifest' to ",
        Poco::Message::PRIO_DEBUG));

    // Reads the same list a second time, after the log lines were copied, so the count of six
    // covers the detection alone.
    const auto entries = readManifest(defaultManifestPath().value());
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].appName, "Quarry");
    EXPECT_EQ(entries[0].installLocation.text(), "/games/quarry");
}

TEST_F(EpicDetectorTest, unknownAppNamesAreIgnored)
{
    // Names must match the table exactly: lower case, upper case and a trailing blank each miss
    // "Quarry". An unknown name is no error, just not a game.
    writeList(entry("quarry", "/a") + "," + entry("QUARRY", "/b") + "," + entry("Quarry ", "/c") + ","
        + entry("SomeOtherGame", "/d"));
    EXPECT_TRUE(detect().empty());
    EXPECT_TRUE(m_log.contains("No games detected for platform 'epic'."));
}

TEST_F(EpicDetectorTest, anElementThatIsNoObjectFailsTheWholeDetection)
{
    writeList(entry("Quarry", "/games/quarry") + ", 5");
    // An object with bad fields is skipped, but an element that is no object ends the detection,
    // even with a usable entry before it. Comparing rfind(text, 0) with 0 tests for a prefix, so
    // the rest of the message is left open.
    EXPECT_EQ(
        errorOfDetection<json::JsonError>().rfind("The value 'InstallationList' in 'Array' is not an object", 0), 0U);
}

TEST_F(EpicDetectorTest, aListThatCannotBeReadFailsTheDetection)
{
    const std::string manifest = m_programData.path() + "/Epic/UnrealEngineLauncher/LauncherInstalled.dat";
    const std::string notDeserialised = "Failed to deserialize the Epic manifest file '" + manifest + "'.";
    // No list has been written yet, so this is the case of a missing file; it has to come before
    // the loop that creates one.
    EXPECT_EQ(errorOfDetection<error_handling::TracedError>(), notDeserialised);

    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // An empty message marks the row whose error is compared only by its beginning. The first two
    // rows give the same message as a missing file, the others name the field at fault.
    const std::vector<Case> cases{
        {"not JSON", "not json", notDeserialised},
        {"a JSON array", "[]", notDeserialised},
        {"no list", R"({"Other": 1})", R"(Failed to locate JSON field 'InstallationList'. Object: {"Other":1})"},
        {"no array", R"({"InstallationList": {}})", ""},
    };
    for (const Case& item : cases) {
        // Each round overwrites the one manifest, so the rows do not affect each other.
        m_programData.writeFile("Epic/UnrealEngineLauncher/LauncherInstalled.dat", item.text);
        const std::string message = errorOfDetection<error_handling::TracedError>();
        if (item.message.empty()) {
            EXPECT_EQ(message.rfind("The value 'InstallationList' in 'Object' is not an array", 0), 0U) << message;
        } else {
            EXPECT_EQ(message, item.message) << item.name;
        }
    }
}

TEST_F(EpicDetectorTest, withoutAProgramDataFolderNothingIsRead)
{
    // A second replacement inside the test, whose fake has no folder set, takes the place of the
    // fixture's.
    platform::known_folders::FakeKnownFolders none;
    const platform::known_folders::ReplacedKnownFolders replaced(none);
    EXPECT_FALSE(defaultManifestPath().hasValue());
    EXPECT_TRUE(m_log.contains("Failed to locate program data in the Windows list.", Poco::Message::PRIO_ERROR));
    // The list would fail the detection if it were read.
    writeList("5");
    EXPECT_TRUE(EpicDetector(defaultManifestPath()).detect().empty());
    // Having no path is told apart from a list without games, which does log this line.
    EXPECT_FALSE(m_log.contains("No games detected"));
}

TEST(EpicAppNamesTest, everyGameOfTheTableHasItsOwnAppName)
{
    ASSERT_EQ(appNames().size(), 3U);
    EXPECT_EQ(appNames().at("Quarry"), game_ids::vantor3104);
    for (const auto& gameId : {game_ids::grimoval3, game_ids::grimoval3ModsEditor}) {
        const std::string name = appNameOf(gameId);
        // Apart from "Quarry", the names are 32 lower-case hexadecimal digits; an empty result
        // from appNameOf() would fail here too.
        EXPECT_EQ(name.size(), 32U) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    }
    EXPECT_NE(appNameOf(game_ids::grimoval3), appNameOf(game_ids::grimoval3ModsEditor));
}

TEST(EpicLauncherTest, gamesStartThroughTheEpicLaunchersAddress)
{
    test_support::DefaultLoggerCapture log;
    RecordingDesktopStarter starter;
    // The process id that the starter reports for each start; it comes back in the log line
    // checked below.
    starter.setResult(process_launching::Pid(31));
    EpicLauncher launcher(starter);
    EXPECT_EQ(launcher.platform().value(), "epic");

    launcher.launch(game_ids::vantor3104);
    launcher.launch(game_ids::grimoval3ModsEditor);
    const std::string modsEditor = appNameOf(game_ids::grimoval3ModsEditor);
    EXPECT_EQ(starter.addresses(),
        (std::vector<std::string>{"com.epicgames.launcher://apps/Quarry?action=launch&silent=true",
            "com.epicgames.launcher://apps/" + modsEditor + "?action=launch&silent=true"}));
    EXPECT_TRUE(starter.programs().empty());
    EXPECT_TRUE(log.contains("Requested to launch the Epic game 'vantor3104' (AppName: Quarry) via protocol."));
    EXPECT_TRUE(log.contains("The Epic game 'grimoval3ModsEditor' was launched via protocol under PID 31."));

    // The missing mapping is noticed before the starter is asked, which the address count at the
    // end confirms.
    EXPECT_EQ(logicErrorOf([&] { launcher.launch(game_ids::tallis); }),
        "The ZEL Game ID 'tallis' does not have a mapping to an Epic App Name.");
    // An empty result means that the desktop could not start the address.
    starter.setResult({});
    try {
        launcher.launch(game_ids::grimoval3);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to launch the Epic game 'grimoval3' via protocol.");
    }
    // Two successful launches and the failed one. The unmapped game added no address.
    EXPECT_EQ(starter.addresses().size(), 3U);
}

TEST(EpicPurchaserTest, storePagesOpenThroughTheEpicLaunchersAddress)
{
    test_support::DefaultLoggerCapture log;
    RecordingDesktopStarter starter;
    EpicPurchaser purchaser(starter);
    EXPECT_EQ(purchaser.platform().value(), "epic");

    // Store pages use names of their own: the game started as "Quarry" is "vantor-3104" in the
    // store, and its DLC adds "--hollow-pact" to that.
    purchaser.openGameStorePage(game_ids::vantor3104);
    purchaser.openDlcStorePage(dlc_ids::vnHollowPact);
    EXPECT_EQ(starter.addresses(),
        (std::vector<std::string>{"com.epicgames.launcher://store/product/vantor-3104",
            "com.epicgames.launcher://store/product/vantor-3104--hollow-pact"}));
    EXPECT_TRUE(log.contains("Requested to open the Epic store page for 'vantor-3104' app via protocol."));
    // No result was set in this test, so 4242 is the process id the recording starter gives by
    // default.
    EXPECT_TRUE(
        log.contains("The Epic store page for 'vantor-3104--hollow-pact' app was opened via protocol under PID 4242."));

    // Detected and launched, but not sold on the Epic store.
    EXPECT_EQ(logicErrorOf([&] { purchaser.openGameStorePage(game_ids::grimoval3); }),
        "The ZEL Game ID 'grimoval3' does not have a mapping to a purchasable Epic App Name.");
    // A DLC without a store name fails in the same way as a game, with a message that speaks of a
    // DLC ID.
    EXPECT_EQ(logicErrorOf([&] { purchaser.openDlcStorePage(dlc_ids::g3CrownOfAsh); }),
        "The ZEL DLC ID 'g3_crownOfAsh' does not have a mapping to a purchasable Epic App Name.");

    // From here on starts fail, so the same page that opened above now ends in an error.
    starter.setResult({});
    try {
        purchaser.openGameStorePage(game_ids::vantor3104);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to open the Epic store page for 'vantor-3104' app via protocol.");
    }
}

} // namespace
} // namespace zel::epic_handling
