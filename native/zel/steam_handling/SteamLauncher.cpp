#include "zel/steam_handling/SteamLauncher.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/steam_handling/SteamAppIds.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <fmt/format.h>

namespace zel::steam_handling {

SteamLauncher::SteamLauncher(::platform::desktop_start::DesktopStarter& starter)
    : m_starter(starter)
{
}

void SteamLauncher::launch(const environment::ZelGameId& gameId)
{
    // Takes the app id the game was detected under, not its default store id. Without an earlier
    // detection in this process this throws std::logic_error before anything is started.
    const SteamAppId appId = detectedAppIdFor(gameId);
    logging::logInformation("Requested to launch the Steam game '{}' via protocol.", gameId);
    const auto pid = m_starter.startAddress(QStringLiteral("steam://run/%1").arg(appId).toStdString());
    // An empty result means the address could not be handed over. A PID does not prove that the
    // game itself came up.
    if (!pid.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to launch the Steam game '{}' via protocol.", gameId));
    }
    logging::logInformation("The Steam game '{}' was launched via protocol under PID {}.", gameId, pid.value());
}

fundamentals::SupportedPlatform SteamLauncher::platform() const
{
    return fundamentals::platforms::steam;
}

} // namespace zel::steam_handling
