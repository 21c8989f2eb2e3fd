#include "zel/error_handling/TracedError.h"
#include "zel/steam_handling/SteamAppIds.h"
#include "zel/steam_handling/SteamArgumentAdjustor.h"
#include "zel/steam_handling/SteamLauncher.h"
#include "zel/steam_handling/SteamPurchaser.h"
#include "zel/steam_sdk/SteamApiUtils.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogicErrors.h"
#include "tests/support/platform/FakeSteamSdk.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::steam_handling {
namespace {

using platform::desktop_start::RecordingDesktopStarter;
using platform::steam_sdk::FakeSteamSdk;
using test_support::logicErrorOf;
namespace game_ids = environment::game_ids;
namespace dlc_ids = environment::dlc_ids;

TEST(SteamLauncherTest, aGameNotDetectedInThisProcessCannotBeLaunched)
{
    RecordingDesktopStarter starter;
    // Remembered app ids last beyond a single test, so no test that runs earlier in the same
    // process may remember this game.
    EXPECT_EQ(logicErrorOf([&] { SteamLauncher(starter).launch(game_ids::tallisLoneSeer); }),
        "The ZEL Game ID 'tallisLoneSeer' does not have a mapping to a Steam App ID.");
    EXPECT_TRUE(starter.addresses().empty());
}

TEST(SteamLauncherTest, theRunAddressGoesToTheDesktopAsIs)
{
    test_support::DefaultLoggerCapture log;
    // The id is set by hand, which shows that the launcher uses the remembered id and not the
    // default store id.
    rememberDetectedAppId(game_ids::tallis, 1234567);
    RecordingDesktopStarter starter;
    starter.setResult(process_launching::Pid(77));

    SteamLauncher(starter).launch(game_ids::tallis);

    EXPECT_EQ(starter.addresses(), std::vector<std::string>{"steam://run/1234567"});
    // The address is handed over to be opened as an address; no program is started by its path.
    EXPECT_TRUE(starter.programs().empty());
    EXPECT_TRUE(log.contains("Requested to launch the Steam game 'tallis' via protocol."));
    EXPECT_TRUE(log.contains("The Steam game 'tallis' was launched via protocol under PID 77."));

    // An empty result means that the start gave no process id, and the launcher must turn that
    // into an error.
    starter.setResult({});
    try {
        SteamLauncher(starter).launch(game_ids::tallis);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to launch the Steam game 'tallis' via protocol.");
    }
}

TEST(SteamArgumentAdjustorTest, addsTheDeckArgumentAndRemovesNothing)
{
    test_support::DefaultLoggerCapture log;
    for (const bool onSteamDeck : {true, false}) {
        const SteamArgumentAdjustor adjustor(onSteamDeck);
        EXPECT_EQ(adjustor.platform().value(), "steam");
        EXPECT_EQ(adjustor.shouldAdjustArguments(), onSteamDeck);
        // The list is the same on and off the Steam Deck. Only shouldAdjustArguments() tells
        // whether it applies, so callers have to ask that first.
        EXPECT_EQ(adjustor.argumentsToAdd(), QStringList{QStringLiteral("-runningOnSteamDeck")});
        EXPECT_TRUE(adjustor.argumentsToRemove().isEmpty());
    }
    EXPECT_TRUE(log.contains("Will notify the initial game that it is running on the Steam Deck."));
}

class SteamPurchaserTest : public ::testing::Test {
protected:
    test_support::DefaultLoggerCapture m_log;
    FakeSteamSdk m_sdk;
    RecordingDesktopStarter m_starter;
};

TEST_F(SteamPurchaserTest, storePagesOpenInTheOverlayWhenItIsEnabled)
{
    m_sdk.setOverlayEnabled(true);
    // The purchaser gets a plain pointer while this variable keeps the ownership, so the utilities
    // are created first and destroyed last.
    auto utils = steam_sdk::createSteamApiUtils(true, false, nullptr, m_sdk);
    SteamPurchaser purchaser(utils.get(), m_starter, m_sdk);

    purchaser.openGameStorePage(game_ids::grimoval3);
    purchaser.openDlcStorePage(dlc_ids::g3CrownOfAsh);

    const auto overlays = m_sdk.storeOverlays();
    ASSERT_EQ(overlays.size(), 2U);
    EXPECT_EQ(overlays[0].appId, defaultStoreAppIdFor(game_ids::grimoval3));
    EXPECT_EQ(overlays[0].flag, 0);
    EXPECT_EQ(overlays[1].appId, dlcStoreAppIdFor(dlc_ids::g3CrownOfAsh));
    // An add-on has an app id of its own, so its page must not open as that of the base game.
    EXPECT_NE(overlays[1].appId, overlays[0].appId);
    EXPECT_TRUE(m_starter.addresses().empty());
    EXPECT_TRUE(m_log.contains(fmt::format(
        "Requested to open the Steam Overlay on store page for '{}' app.", defaultStoreAppIdFor(game_ids::grimoval3))));
}

TEST_F(SteamPurchaserTest, storePagesGoThroughTheAddressWithoutTheOverlay)
{
    const SteamAppId appId = defaultStoreAppIdFor(game_ids::vantor3104);
    const std::string address = fmt::format("steam://purchase/{}", appId);
    {
        // Here the utilities exist but the overlay was not enabled, so the purchaser logs that and
        // falls back to the address.
        auto utils = steam_sdk::createSteamApiUtils(true, false, nullptr, m_sdk);
        SteamPurchaser(utils.get(), m_starter, m_sdk).openGameStorePage(game_ids::vantor3104);
        EXPECT_TRUE(m_log.contains("The Steam Overlay is not enabled."));
    }
    SteamPurchaser(nullptr, m_starter, m_sdk).openGameStorePage(game_ids::vantor3104);
    const auto lines = m_log.lines();
    // Without utilities there is no overlay to ask about, so the second purchaser goes straight to
    // the address. Only the first one logged the line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The Steam Overlay is not enabled."), 1);

    EXPECT_EQ(m_starter.addresses(), (std::vector<std::string>{address, address}));
    EXPECT_TRUE(m_sdk.storeOverlays().empty());
    EXPECT_TRUE(
        m_log.contains(fmt::format("Requested to open the Steam store page for '{}' app via protocol.", appId)));
    // 4242 is the process id the recording starter reports here, where no result has been set yet.
    EXPECT_TRUE(m_log.contains(
        fmt::format("The Steam store page for '{}' app was opened via protocol under PID 4242.", appId)));

    // With an empty result the fallback itself fails, and nothing is left to try but to throw.
    m_starter.setResult({});
    try {
        SteamPurchaser(nullptr, m_starter, m_sdk).openGameStorePage(game_ids::vantor3104);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(
            error.message(), fmt::format("Failed to open the Steam store page for '{}' app via protocol.", appId));
    }
}

TEST_F(SteamPurchaserTest, idsWithoutAStoreAppIdAreLogicErrors)
{
    SteamPurchaser purchaser(nullptr, m_starter, m_sdk);
    // The mods editor can be detected by an app id, yet it has no default store id. Being
    // detectable therefore does not mean that a game has a store page.
    EXPECT_EQ(logicErrorOf([&] { purchaser.openGameStorePage(game_ids::grimoval3ModsEditor); }),
        "The ZEL game ID 'grimoval3ModsEditor' does not have default mapping to a Steam App ID.");
    EXPECT_EQ(logicErrorOf([&] { purchaser.openDlcStorePage(environment::ZelDlcId(QStringLiteral("g3_unknown"))); }),
        "The ZEL DLC ID 'g3_unknown' does not have default mapping to a Steam App ID.");
    // The id is looked up before anything is opened, so a failed look-up leaves no request behind.
    EXPECT_TRUE(m_starter.addresses().empty());
}

TEST_F(SteamPurchaserTest, theUtilitiesWithoutFriendsCannotMakeAPurchaser)
{
    auto utils = steam_sdk::createSteamApiUtils(true, false, nullptr, m_sdk);
    // The last flag takes the friends interface away, and only after the utilities were created.
    // That way the purchaser's constructor is what fails, and not the step before it.
    m_sdk.setInterfacesPresent(true, true, true, false);
    try {
        SteamPurchaser purchaser(utils.get(), m_starter, m_sdk);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "SteamFriends failed to initialise.");
    }
}

TEST(SteamAppIdsTest, tablesHoldTheirRows)
{
    // This counts app ids and not games: 'grimoval3' alone takes three of the rows.
    EXPECT_EQ(detectableAppIds().size(), 7U);
    const std::vector<environment::ZelDlcId> dlcs{dlc_ids::g3SeasonPass, dlc_ids::g3VarrowianArmorSet,
        dlc_ids::g3HoodAndCloakStyleSet, dlc_ids::g3AlternativeLookForMirelle, dlc_ids::g3LostLanterns,
        dlc_ids::g3OstrenianArmorSet, dlc_ids::g3EliteLongbowSet, dlc_ids::g3CopperCrown, dlc_ids::g3TavernLegends,
        dlc_ids::g3LynxSchoolGear, dlc_ids::g3AlternativeLookForOdalys, dlc_ids::g3BrakmoorsMostWanted,
        dlc_ids::g3BrakmoorArmorSet, dlc_ids::g3AlternativeLookForSennet, dlc_ids::g3WhereTheFoxAndOwlRoam,
        dlc_ids::g3NewDuelAnimations, dlc_ids::g3ReplayMode, dlc_ids::g3SaltAndEmber, dlc_ids::g3CrownOfAsh,
        dlc_ids::tallis4kGraphicAssetsPack, dlc_ids::vnBonusContent, dlc_ids::vnZelMod, dlc_ids::vnHollowPact,
        dlc_ids::vnHollowPactTessaPreOrderBonus};
    // The look-up throws for an id without a row, so this proves that each listed add-on has one.
    // It does not check the numbers themselves.
    for (const auto& dlc : dlcs) {
        EXPECT_NO_THROW((void)dlcStoreAppIdFor(dlc)) << dlc.text().toStdString();
    }
    // These default store ids need no detection: 'tallisLoneSeer' has one here although the
    // launcher test above finds no remembered id for it.
    for (const auto& game : {game_ids::vantor3104, game_ids::tallis, game_ids::tallisLoneSeer, game_ids::grimoval3}) {
        EXPECT_NO_THROW((void)defaultStoreAppIdFor(game)) << game.text().toStdString();
    }
    // The store page of Grimoval 3 is its first app id.
    for (const auto& [appId, game] : detectableAppIds()) {
        if (game == game_ids::grimoval3) {
            EXPECT_EQ(defaultStoreAppIdFor(game), appId);
            // Only the first row of the game is compared, because its later rows hold other app
            // ids and would not match.
            break;
        }
    }
    // The reverse look-up throws for an unknown app id, so callers never get an empty game id to
    // check for.
    EXPECT_EQ(logicErrorOf([] { (void)gameIdForDetectableAppId(1); }),
        "The Steam App ID '1' does not have a mapping to a ZEL Game ID.");
}

} // namespace
} // namespace zel::steam_handling
