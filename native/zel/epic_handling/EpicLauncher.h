#pragma once

#include "zel/game_handling/GameLauncher.h"

namespace platform::desktop_start {
class DesktopStarter;
}

namespace zel::epic_handling {

// Asks the Epic launcher to start a game, through its address.
class EpicLauncher : public game_handling::GameLauncher {
public:
    // The starter must outlive the launcher.
    explicit EpicLauncher(::platform::desktop_start::DesktopStarter& starter);

    // Throws std::logic_error for a game without an Epic AppName, TracedError when the address
    // could not be handed to the desktop.
    void launch(const environment::ZelGameId& gameId) override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    ::platform::desktop_start::DesktopStarter& m_starter;
};

} // namespace zel::epic_handling
