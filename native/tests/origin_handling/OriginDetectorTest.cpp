/*
 * Builds a local-content folder from small manifest files, runs the detector over it and then
 * launches what was found through a recording starter. Detection takes the offer id from a
 * manifest's file name, reads the state from its text and remembers which offer belongs to which
 * game. The launcher is a separate object that depends on this memory, so a launch works only
 * after a detection, or an explicit call to remember the id, in the same process. Program data is
 * found through a replaced folder lookup that points into a temporary folder.
 */
#include "zel/origin_handling/OriginDetector.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/origin_handling/OriginFolders.h"
#include "zel/origin_handling/OriginLauncher.h"
#include "zel/origin_handling/OriginOfferIds.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/FakeKnownFolders.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::origin_handling {
namespace {

using environment::ZelGameId;
using platform::desktop_start::RecordingDesktopStarter;
namespace folders = platform::known_folders;
namespace game_ids = environment::game_ids;

// The state is one piece among others joined by "&", and it need not come first.
constexpr const char* installedState = "id=x&currentstate=kReadyToStart";

// An index past the end throws. Tests that launch use different offers of the same game, so a
// mapping left by an earlier test would show up as a wrong address.
std::string offer(std::size_t index)
{
    return knownOfferIds().at(index).toStdString();
}

// Origin's local content in a temporary program-data folder.
class OriginDetectorTest : public ::testing::Test {
protected:
    OriginDetectorTest()
    {
        m_folders.setLegacyFolder(folders::CSIDL_COMMON_APPDATA, {folders::statusOk, m_programData.path()});
    }

    // Writes a file below the local-content folder.
    void write(const std::string& relativePath, const std::string& text) const
    {
        m_programData.writeFile("Origin/LocalContent/" + relativePath, text);
    }

    [[nodiscard]] std::string launchAddress() const
    {
        // A new starter for each call makes entry 0 the address of this launch. If nothing was
        // handed to the starter, at(0) throws and the test fails.
        RecordingDesktopStarter starter;
        OriginLauncher(starter).launch(game_ids::grimoval3);
        return starter.addresses().at(0);
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_programData;
    folders::FakeKnownFolders m_folders;
    // Declared last and so destroyed first, while the fake it was given still exists.
    folders::ReplacedKnownFolders m_replaced{m_folders};
};

TEST_F(OriginDetectorTest, theLocalContentFolderIsInTheCommonApplicationData)
{
    EXPECT_EQ(localContentPath().text(), m_programData.path() + "/Origin/LocalContent");

    // A fake with no folders set replaces the fixture's for the rest of this test, so the
    // program-data lookup fails.
    folders::FakeKnownFolders none;
    const folders::ReplacedKnownFolders replaced(none);
    for (const auto& construct : std::vector<std::function<void()>>{[] { OriginDetector detector; },
             [] {
                 RecordingDesktopStarter starter;
                 // The game gets a mapping first, so that the missing folder is what stops the
                 // launch. The id is this test's own and leaves the mapping of grimoval3 alone.
                 rememberDetectedOfferId(ZelGameId(QStringLiteral("withoutProgramData")), QStringLiteral("X"));
                 OriginLauncher(starter).launch(ZelGameId(QStringLiteral("withoutProgramData")));
             }}) {
        try {
            construct();
            ADD_FAILURE() << "no error";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Failed to locate program data in the Windows list.");
        }
    }
}

TEST_F(OriginDetectorTest, withoutLocalContentNothingIsDetected)
{
    OriginDetector detector;
    EXPECT_EQ(detector.platform(), fundamentals::platforms::origin);
    // The local-content folder does not even exist here; that gives an empty set and a debug line,
    // not an error.
    EXPECT_TRUE(detector.detect().empty());
    EXPECT_TRUE(m_log.contains("No games detected for platform 'origin'.", Poco::Message::PRIO_DEBUG));
}

TEST_F(OriginDetectorTest, installedKnownOffersOneFolderDownAreDetected)
{
    // Not counted: unknown offers (even unreadable ones), known offers not installed, manifests
    // directly in the local-content folder or two folders down.
    write("unknown/OTHER.OFFER.1.mfst", "currentstate=kBroken");
    // The key previousstate does not count as the current state, so the offer is taken as not
    // installed.
    write("notInstalled/" + offer(0) + ".mfst", "id=1&previousstate=kReadyToStart");
    write(offer(2) + ".mfst", installedState);
    write("deep/er/" + offer(3) + ".mfst", installedState);
    // The @gifting marker is cut from the name before the lookup, so the address expected below
    // holds the bare offer id.
    write("found/" + offer(1) + "@gifting.mfst", installedState);
    write("found/" + offer(1) + ".txt", "currentstate=kBroken");

    EXPECT_EQ(OriginDetector().detect(), std::set<ZelGameId>{game_ids::grimoval3});
    EXPECT_EQ(detectedOfferIdFor(game_ids::grimoval3).toStdString(), offer(1));
    EXPECT_TRUE(m_log.contains("Detected origin game 'grimoval3'.", Poco::Message::PRIO_DEBUG));
    EXPECT_TRUE(m_log.contains("Memorizing that 'grimoval3' game id maps to '" + offer(1) + "' app id."));
    EXPECT_TRUE(m_log.contains("Found mapping for the app id '" + offer(1) + "' to ZEL Game ID 'grimoval3'."));
    EXPECT_FALSE(m_log.contains("OTHER.OFFER.1"));
    EXPECT_EQ(launchAddress(), "origin2://game/launch?offerIds=" + offer(1));
}

TEST_F(OriginDetectorTest, aBadStateOfAKnownOfferFailsTheDetection)
{
    // A valid game beside the bad manifest does not rescue the run: the error leaves detect() and
    // no partial set is returned.
    write("good/" + offer(4) + ".mfst", installedState);
    write("bad/" + offer(5) + "@subscription.mfst", "currentstate=kUninstalled");
    try {
        (void)OriginDetector().detect();
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(),
            "Unexpected current state value, kUninstalled, in the Origin game manifest in'" + m_programData.path()
                + "/Origin/LocalContent/bad/" + offer(5) + "@subscription.mfst'.");
    }
}

TEST_F(OriginDetectorTest, aSubscriptionMarkerAnywhereBelowAddsTheSubscriptionToTheAddress)
{
    write("game/" + offer(2) + ".mfst", installedState);
    ASSERT_EQ(OriginDetector().detect(), std::set<ZelGameId>{game_ids::grimoval3});
    EXPECT_EQ(launchAddress(), "origin2://game/launch?offerIds=" + offer(2));

    // Another offer's marker, or one named without regard to case, is not this offer's.
    write("elsewhere/" + offer(3) + "@subscription.mfst", "");
    write("elsewhere/" + offer(2) + "@Subscription.mfst", "");
    EXPECT_EQ(launchAddress(), "origin2://game/launch?offerIds=" + offer(2));

    // No second detection runs after this write, so the launcher itself must look for the marker
    // at each launch. It is found three folders down, deeper than detection looks for manifests,
    // and its empty text shows that the name alone counts.
    write("a/b/c/" + offer(2) + "@subscription.mfst", "");
    RecordingDesktopStarter starter;
    starter.setResult(process_launching::Pid(31));
    OriginLauncher(starter).launch(game_ids::grimoval3);
    EXPECT_EQ(starter.addresses(),
        std::vector<std::string>{"origin2://game/launch?offerIds=" + offer(2) + "&externalType=subscription"});
    EXPECT_TRUE(starter.programs().empty());
    EXPECT_TRUE(m_log.contains("Requested to launch the Origin game 'grimoval3' via protocol."));
    EXPECT_TRUE(m_log.contains("The Origin game 'grimoval3' was launched via protocol under PID 31."));

    // An empty result means that no process was started, which the launcher reports as an error.
    starter.setResult({});
    try {
        OriginLauncher(starter).launch(game_ids::grimoval3);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to launch the Origin game 'grimoval3' via protocol.");
    }
}

// Every known offer belongs to grimoval3, so no detection in the other tests can give tallis a
// mapping and the order of the tests does not matter.
TEST(OriginLauncherTest, aGameNotDetectedInThisProcessCannotBeLaunched)
{
    RecordingDesktopStarter starter;
    try {
        OriginLauncher(starter).launch(game_ids::tallis);
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The ZEL Game ID 'tallis' does not have a mapping to an Origin App ID.");
    }
    // The refusal comes before any address reaches the starter.
    EXPECT_TRUE(starter.addresses().empty());
}

} // namespace
} // namespace zel::origin_handling
