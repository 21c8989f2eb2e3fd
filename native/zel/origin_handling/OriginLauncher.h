#pragma once

#include "zel/game_handling/GameLauncher.h"

namespace platform::desktop_start {
class DesktopStarter;
}

namespace zel::origin_handling {

// Asks Origin to start a game detected in this process, through its address; a game held by
// subscription says so in the address.
class OriginLauncher : public game_handling::GameLauncher {
public:
    // The starter must outlive the launcher.
    explicit OriginLauncher(::platform::desktop_start::DesktopStarter& starter);

    // Throws std::logic_error for a game not detected in this process, TracedError when the
    // local-content folder cannot be located or the address could not be handed to the desktop.
    void launch(const environment::ZelGameId& gameId) override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    ::platform::desktop_start::DesktopStarter& m_starter;
};

} // namespace zel::origin_handling
