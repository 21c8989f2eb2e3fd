#include "zel/launcher_application/StoreHandler.h"

#include "zel/epic_handling/EpicAppNames.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/steam_handling/SteamAppIds.h"
#include "zel/steam_sdk/SteamApiUtils.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/platform/FakeSteamSdk.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

namespace zel::launcher_application {
namespace {

using fundamentals::SupportedPlatform;
using test_support::DefaultLoggerCapture;
namespace platforms = fundamentals::platforms;

std::string steamAddress(std::uint32_t appId)
{
    return "steam://purchase/" + std::to_string(appId);
}

std::string epicAddress(const std::string& slug)
{
    return "com.epicgames.launcher://store/product/" + slug;
}

TEST(StoreHandlerTest, eachPlatformOpensItsStoreOrReportsFailure)
{
    const environment::ZelGameId game = environment::game_ids::vantor3104;
    const environment::ZelDlcId dlc = environment::dlc_ids::g3SeasonPass;
    const environment::ZelDlcId unknownDlc(QStringLiteral("vn_noSuchDlc"));
    struct StoreCase {
        const char* label;
        SupportedPlatform platform;
        bool isDlc;
        environment::ZelDlcId dlc;
        bool starterSucceeds;
        bool expected;
        std::string address; // empty: nothing handed to the desktop
        std::string line;
    };
    const std::vector<StoreCase> cases = {
        {"Steam game", platforms::steam, false, {}, true, true,
            steamAddress(steam_handling::defaultStoreAppIdFor(game)),
            "Trying to open store page for 'vantor3104' game on 'steam' platform."},
        {"Steam DLC", platforms::steam, true, dlc, true, true, steamAddress(steam_handling::dlcStoreAppIdFor(dlc)),
            "Trying to open store page for 'g3_seasonPass' DLC on 'steam' platform."},
        {"Epic game", platforms::epic, false, {}, true, true, epicAddress(epic_handling::gameStoreSlugs().at(game)),
            ""},
        {"group store", platforms::niv, false, {}, true, false, "", "Purchaser on 'niv' platform is not implemented."},
        {"generic DLC", platforms::generic, true, dlc, true, false, "",
            "Purchaser on 'generic' platform is not implemented."},
        {"Steam DLC without an app id", platforms::steam, true, unknownDlc, true, false, "",
            "Failed to open store page for 'vn_noSuchDlc' on platform 'steam'."},
        {"Epic page the desktop refuses", platforms::epic, false, {}, false, false,
            epicAddress(epic_handling::gameStoreSlugs().at(game)),
            "Failed to open store page for 'vantor3104' on platform 'epic'. Error Message: Failed to open the Epic "
            "store page"},
    };
    for (const StoreCase& each : cases) {
        SCOPED_TRACE(each.label);
        DefaultLoggerCapture capture;
        ::platform::steam_sdk::FakeSteamSdk sdk;
        ::platform::desktop_start::RecordingDesktopStarter starter;
        if (!each.starterSucceeds) {
            starter.setResult({});
        }
        StoreHandler handler(nullptr, sdk, starter, nullptr);
        std::vector<bool> finished;
        QObject::connect(
            &handler, &StoreHandler::openStoreFinished, [&](bool success) { finished.push_back(success); });

        if (each.isDlc) {
            handler.onOpenDlcStorePage(each.platform, each.dlc);
        } else {
            handler.onOpenGameStorePage(each.platform, game);
        }

        EXPECT_EQ(finished, std::vector<bool>{each.expected});
        EXPECT_EQ(starter.addresses(),
            each.address.empty() ? std::vector<std::string>{} : std::vector<std::string>{each.address});
        if (!each.line.empty()) {
            EXPECT_TRUE(capture.contains(each.line)) << each.line;
        }
    }
}

TEST(StoreHandlerTest, withSteamRunningTheOverlayShowsThePageAndWithoutFriendsTheAddressDoes)
{
    const environment::ZelGameId game = environment::game_ids::grimoval3;
    const std::uint32_t appId = steam_handling::defaultStoreAppIdFor(game);

    ::platform::steam_sdk::FakeSteamSdk sdk;
    sdk.setOverlayEnabled(true);
    ::platform::desktop_start::RecordingDesktopStarter starter;
    steam_sdk::SteamApiUtils utils(sdk, false, nullptr);
    {
        DefaultLoggerCapture capture;
        StoreHandler handler(&utils, sdk, starter, nullptr);
        std::vector<bool> finished;
        QObject::connect(
            &handler, &StoreHandler::openStoreFinished, [&](bool success) { finished.push_back(success); });
        handler.onOpenGameStorePage(platforms::steam, game);
        handler.onOpenGameStorePage(platforms::steam, game);

        EXPECT_EQ(finished, (std::vector<bool>{true, true}));
        ASSERT_EQ(sdk.storeOverlays().size(), 2U);
        EXPECT_EQ(sdk.storeOverlays()[0].appId, appId);
        EXPECT_TRUE(starter.addresses().empty());
        EXPECT_TRUE(capture.contains("SteamFriends successfully initialized."));
    }

    // A Steam client without the friends interface: the launcher still starts, and the page opens
    // through the store's address.
    sdk.setInterfacesPresent(true, true, true, false);
    DefaultLoggerCapture capture;
    StoreHandler handler(&utils, sdk, starter, nullptr);
    std::vector<bool> finished;
    QObject::connect(&handler, &StoreHandler::openStoreFinished, [&](bool success) { finished.push_back(success); });
    handler.onOpenGameStorePage(platforms::steam, game);

    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(sdk.storeOverlays().size(), 2U);
    EXPECT_EQ(starter.addresses(), std::vector<std::string>{steamAddress(appId)});
    EXPECT_TRUE(capture.contains("SteamFriends failed to initialise.", Poco::Message::PRIO_WARNING));
}

} // namespace
} // namespace zel::launcher_application
