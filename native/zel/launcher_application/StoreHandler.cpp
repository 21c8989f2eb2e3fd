/*
 * Opens store pages through one purchaser per store, built once in the constructor. A request
 * looks up the purchaser by platform text, calls it, and reports the result through
 * openStoreFinished. An unknown platform and a std::exception from the purchaser both end as a
 * logged warning and a false result, so callers watch the signal rather than catch errors.
 */
#include "zel/launcher_application/StoreHandler.h"

#include "zel/epic_handling/EpicPurchaser.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/steam_handling/SteamPurchaser.h"

#include "platform/desktop_start/DesktopStarter.h"
#include "platform/steam_sdk/SteamSdk.h"

namespace zel::launcher_application {

// Delegates to the constructor below with the system-wide Steam SDK and desktop starter.
StoreHandler::StoreHandler(steam_sdk::SteamApiUtils* steamApiUtils, QObject* parent)
    : StoreHandler(steamApiUtils, ::platform::steam_sdk::systemSteamSdk(),
        ::platform::desktop_start::systemDesktopStarter(), parent)
{
}

StoreHandler::StoreHandler(steam_sdk::SteamApiUtils* steamApiUtils, ::platform::steam_sdk::SteamSdk& steamSdk,
    ::platform::desktop_start::DesktopStarter& starter, QObject* parent)
    : QObject(parent)
    , m_steamApiUtils(steamApiUtils)
{
    // A separate copy, because only the purchaser must do without the utilities when the friends
    // interface is missing; m_steamApiUtils and its getter keep the original pointer.
    steam_sdk::SteamApiUtils* overlayUtils = steamApiUtils;
    if (steamApiUtils != nullptr) {
        // Asked only when utilities were given; without them the purchaser gets null anyway.
        if (steamSdk.friends() == nullptr) {
            // A Steam client without it still opens its store through the address; the launcher
            // must start all the same.
            logging::logWarning("SteamFriends failed to initialise. Steam store pages open through the store address.");
            overlayUtils = nullptr;
        } else {
            logging::logDebug("SteamFriends successfully initialized.");
        }
    }
    m_purchasers.push_back(std::make_unique<steam_handling::SteamPurchaser>(overlayUtils, starter, steamSdk));
    m_purchasers.push_back(std::make_unique<epic_handling::EpicPurchaser>(starter));
}

StoreHandler::~StoreHandler() = default;

// Returns a pointer still owned by m_purchasers, or null after logging when no store matches. The
// platforms are compared by their text.
game_handling::GamePurchaser* StoreHandler::purchaserFor(const fundamentals::SupportedPlatform& platform) const
{
    for (const auto& purchaser : m_purchasers) {
        if (purchaser->platform().value() == platform.value()) {
            return purchaser.get();
        }
    }
    logging::logWarning("Purchaser on '{}' platform is not implemented.", platform.value());
    return nullptr;
}

void StoreHandler::onOpenGameStorePage(
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game)
{
    logging::logDebug("Trying to open store page for '{}' game on '{}' platform.", game, platform.value());
    // Stays false unless the purchaser returns normally, which covers both a missing purchaser and
    // an exception.
    bool opened = false;
    if (game_handling::GamePurchaser* purchaser = purchaserFor(platform)) {
        try {
            purchaser->openGameStorePage(game);
            // Reached only if the call above did not throw. It means the request was handed over,
            // not that the page was seen to load.
            opened = true;
        } catch (const std::exception& error) {
            logging::logWarning(
                "Failed to open store page for '{}' on platform '{}'. {}", game, platform.value(), error.what());
        }
    }
    // Emitted outside the try block, so an exception from a connected slot is not mistaken for a
    // failed opening.
    emit openStoreFinished(opened);
}

// Follows the same path as the game variant, with the purchaser's DLC call, and shares its
// completion signal; the signal does not say which kind of request ended.
void StoreHandler::onOpenDlcStorePage(const fundamentals::SupportedPlatform& platform, const environment::ZelDlcId& dlc)
{
    logging::logDebug("Trying to open store page for '{}' DLC on '{}' platform.", dlc, platform.value());
    bool opened = false;
    if (game_handling::GamePurchaser* purchaser = purchaserFor(platform)) {
        try {
            purchaser->openDlcStorePage(dlc);
            opened = true;
        } catch (const std::exception& error) {
            logging::logWarning(
                "Failed to open store page for '{}' on platform '{}'. {}", dlc, platform.value(), error.what());
        }
    }
    emit openStoreFinished(opened);
}

} // namespace zel::launcher_application
