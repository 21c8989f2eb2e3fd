#include "zel/steam_handling/SteamPurchaser.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/steam_handling/SteamAppIds.h"
#include "zel/steam_sdk/SteamApiUtils.h"

#include "platform/desktop_start/DesktopStarter.h"
#include "platform/steam_sdk/SteamSdk.h"

#include <fmt/format.h>

namespace zel::steam_handling {

namespace {

::platform::steam_sdk::Friends* friendsWith(steam_sdk::SteamApiUtils* utils, ::platform::steam_sdk::SteamSdk& sdk)
{
    // Null utilities mean that the Steam API does not run, so the SDK is not asked. With utilities
    // the result is never null, since a missing interface throws; openStorePage relies on this.
    if (utils == nullptr) {
        return nullptr;
    }
    ::platform::steam_sdk::Friends* friends = sdk.friends();
    if (friends == nullptr) {
        throw error_handling::TracedError("SteamFriends failed to initialise.");
    }
    return friends;
}

} // namespace

// The SDK is used only here to fetch the friends interface and is not kept as a member.
SteamPurchaser::SteamPurchaser(steam_sdk::SteamApiUtils* utils, ::platform::desktop_start::DesktopStarter& starter,
    ::platform::steam_sdk::SteamSdk& sdk)
    : m_friends(friendsWith(utils, sdk))
    , m_utils(utils)
    , m_starter(starter)
{
}

// Uses the process's real SDK; the other constructor lets the caller pass one.
SteamPurchaser::SteamPurchaser(steam_sdk::SteamApiUtils* utils, ::platform::desktop_start::DesktopStarter& starter)
    : SteamPurchaser(utils, starter, ::platform::steam_sdk::systemSteamSdk())
{
}

void SteamPurchaser::openDlcStorePage(const environment::ZelDlcId& dlcId)
{
    openStorePage(dlcStoreAppIdFor(dlcId));
}

// Uses the default store id and not the detected one, so the page opens for games that are not
// installed too.
void SteamPurchaser::openGameStorePage(const environment::ZelGameId& gameId)
{
    openStorePage(defaultStoreAppIdFor(gameId));
}

fundamentals::SupportedPlatform SteamPurchaser::platform() const
{
    return fundamentals::platforms::steam;
}

void SteamPurchaser::openStorePage(std::uint32_t appId)
{
    // The overlay state is asked on every call. When it is off, control falls through to the
    // address below, as it does without utilities.
    if (m_utils != nullptr) {
        if (m_utils->isOverlayEnabled()) {
            logging::logInformation("Requested to open the Steam Overlay on store page for '{}' app.", appId);
            // Needs no null check, because m_friends is set whenever m_utils is. The return keeps
            // the page from being opened a second time through the address.
            m_friends->activateGameOverlayToStore(appId, 0);
            return;
        }
        logging::logInformation("The Steam Overlay is not enabled.");
    }
    logging::logInformation("Requested to open the Steam store page for '{}' app via protocol.", appId);
    const auto pid = m_starter.startAddress(QStringLiteral("steam://purchase/%1").arg(appId).toStdString());
    // Only the address way can report failure; the overlay call above gives no result to check.
    if (!pid.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Failed to open the Steam store page for '{}' app via protocol.", appId));
    }
    logging::logInformation(
        "The Steam store page for '{}' app was opened via protocol under PID {}.", appId, pid.value());
}

} // namespace zel::steam_handling
