/*
 * Opens Epic store pages by looking up the slug of a game or DLC and passing it to openStorePage,
 * which builds the launcher's address and starts it through the desktop. Games and DLCs have
 * separate slug tables but share that last step, so a failed start is reported the same way for
 * both. An id absent from its table throws before anything is started.
 */
#include "zel/epic_handling/EpicPurchaser.h"

#include "zel/epic_handling/EpicAppNames.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zel::epic_handling {

void openStorePage(const std::string& slug, ::platform::desktop_start::DesktopStarter& starter)
{
    logging::logInformation("Requested to open the Epic store page for '{}' app via protocol.", slug);
    // The slug goes into the address unescaped, so callers must pass text that already fits an
    // address path.
    const auto pid = starter.startAddress(fmt::format("com.epicgames.launcher://store/product/{}", slug));
    // A PID is the only sign of success; it does not tell whether the page was shown.
    if (!pid.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Failed to open the Epic store page for '{}' app via protocol.", slug));
    }
    logging::logInformation(
        "The Epic store page for '{}' app was opened via protocol under PID {}.", slug, pid.value());
}

EpicPurchaser::EpicPurchaser(::platform::desktop_start::DesktopStarter& starter)
    : m_starter(starter)
{
}

void EpicPurchaser::openDlcStorePage(const environment::ZelDlcId& dlcId)
{
    const auto found = dlcStoreSlugs().find(dlcId);
    if (found == dlcStoreSlugs().end()) {
        throw std::logic_error(
            fmt::format("The ZEL DLC ID '{}' does not have a mapping to a purchasable Epic App Name.", dlcId));
    }
    openStorePage(found->second, m_starter);
}

void EpicPurchaser::openGameStorePage(const environment::ZelGameId& gameId)
{
    const auto found = gameStoreSlugs().find(gameId);
    if (found == gameStoreSlugs().end()) {
        throw std::logic_error(
            fmt::format("The ZEL Game ID '{}' does not have a mapping to a purchasable Epic App Name.", gameId));
    }
    openStorePage(found->second, m_starter);
}

fundamentals::SupportedPlatform EpicPurchaser::platform() const
{
    return fundamentals::platforms::epic;
}

} // namespace zel::epic_handling
