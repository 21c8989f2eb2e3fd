/*
 * Turns a game id into an Epic AppName by a reverse search of appNames() and hands the launcher's
 * address for it to the desktop starter. The search comes first, so an unmapped id throws before
 * anything is started. Success means only that the starter gave back a PID; nothing here waits for
 * the game.
 */
#include "zel/epic_handling/EpicLauncher.h"

#include "zel/epic_handling/EpicAppNames.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zel::epic_handling {

EpicLauncher::EpicLauncher(::platform::desktop_start::DesktopStarter& starter)
    : m_starter(starter)
{
}

void EpicLauncher::launch(const environment::ZelGameId& gameId)
{
    // The first AppName of the game in ascending order.
    const std::string* appName = nullptr;
    // The table is keyed by AppName, so finding a game takes a linear walk. The loop binds by
    // reference because appName keeps pointing at the key after it.
    for (const auto& [name, game] : appNames()) {
        if (game == gameId) {
            appName = &name;
            break;
        }
    }
    if (appName == nullptr) {
        throw std::logic_error(
            fmt::format("The ZEL Game ID '{}' does not have a mapping to an Epic App Name.", gameId));
    }
    logging::logInformation("Requested to launch the Epic game '{}' (AppName: {}) via protocol.", gameId, *appName);
    // The address goes whole to the desktop's opener; no command interpreter splits it at "&".
    const auto pid
        = m_starter.startAddress(fmt::format("com.epicgames.launcher://apps/{}?action=launch&silent=true", *appName));
    if (!pid.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to launch the Epic game '{}' via protocol.", gameId));
    }
    logging::logInformation("The Epic game '{}' was launched via protocol under PID {}.", gameId, pid.value());
}

fundamentals::SupportedPlatform EpicLauncher::platform() const
{
    return fundamentals::platforms::epic;
}

} // namespace zel::epic_handling
