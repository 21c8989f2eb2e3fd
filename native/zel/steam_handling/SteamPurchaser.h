#pragma once

#include "zel/game_handling/GamePurchaser.h"

#include <cstdint>

namespace platform::desktop_start {
class DesktopStarter;
}

namespace platform::steam_sdk {
class Friends;
class SteamSdk;
} // namespace platform::steam_sdk

namespace zel::steam_sdk {
class SteamApiUtils;
}

namespace zel::steam_handling {

// Opens the Steam store page of a game or DLC: in the Steam overlay when it is available,
// otherwise through the store's address.
class SteamPurchaser : public game_handling::GamePurchaser {
public:
    // The utilities are null when the Steam API does not run; with them, a missing friends
    // interface throws TracedError. Utilities and starter must outlive the purchaser.
    SteamPurchaser(steam_sdk::SteamApiUtils* utils, ::platform::desktop_start::DesktopStarter& starter,
        ::platform::steam_sdk::SteamSdk& sdk);
    SteamPurchaser(steam_sdk::SteamApiUtils* utils, ::platform::desktop_start::DesktopStarter& starter);

    // Both throw std::logic_error for an id without a store app id, TracedError when the address
    // could not be handed to the desktop.
    void openDlcStorePage(const environment::ZelDlcId& dlcId) override;
    void openGameStorePage(const environment::ZelGameId& gameId) override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    void openStorePage(std::uint32_t appId);

    // Not owned; present only with the utilities.
    ::platform::steam_sdk::Friends* m_friends;
    steam_sdk::SteamApiUtils* m_utils;
    ::platform::desktop_start::DesktopStarter& m_starter;
};

} // namespace zel::steam_handling
