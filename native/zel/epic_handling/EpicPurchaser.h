#pragma once

#include "zel/game_handling/GamePurchaser.h"

#include <string>

namespace platform::desktop_start {
class DesktopStarter;
}

namespace zel::epic_handling {

// Opens the Epic store page with the slug, through the Epic launcher's address. Throws
// TracedError when the address could not be handed to the desktop.
void openStorePage(const std::string& slug, ::platform::desktop_start::DesktopStarter& starter);

// Opens the Epic store page of a game or DLC.
class EpicPurchaser : public game_handling::GamePurchaser {
public:
    // The starter must outlive the purchaser.
    explicit EpicPurchaser(::platform::desktop_start::DesktopStarter& starter);

    // Both throw std::logic_error for an id without a store slug, TracedError as openStorePage.
    void openDlcStorePage(const environment::ZelDlcId& dlcId) override;
    void openGameStorePage(const environment::ZelGameId& gameId) override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    ::platform::desktop_start::DesktopStarter& m_starter;
};

} // namespace zel::epic_handling
