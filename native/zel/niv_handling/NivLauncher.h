#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameLauncher.h"

namespace platform::desktop_start {
class DesktopStarter;
}

namespace zel::niv_handling {

// The group store client's executable as its machine-wide registry keys name it; empty, after an
// error line, when a value is missing.
[[nodiscard]] fundamentals::Optional<file_system::Path> findClientExecutable();

// Asks the group store client to start a game detected in this process.
class NivLauncher : public game_handling::GameLauncher {
public:
    // The starter must outlive the launcher.
    NivLauncher(
        fundamentals::Optional<file_system::Path> clientExecutable, ::platform::desktop_start::DesktopStarter& starter);
    ~NivLauncher() override;

    // Throws TracedError without a client executable or when it could not be started,
    // std::logic_error for a game none of whose products was detected.
    void launch(const environment::ZelGameId& gameId) override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    fundamentals::Optional<file_system::Path> m_clientExecutable;
    ::platform::desktop_start::DesktopStarter& m_starter;
};

} // namespace zel::niv_handling
