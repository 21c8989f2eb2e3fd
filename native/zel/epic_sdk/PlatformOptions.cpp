/*
 * Finds a game's row in the settings table by the text of its id and copies it into strings that
 * the caller owns; the first matching row wins.
 */
#include "zel/epic_sdk/PlatformOptions.h"

#include "zel/epic_sdk/EpicPlatformSettings.h"
#include "zel/logging/Logging.h"

namespace zel::epic_sdk {

PlatformOptions platformOptionsFor(
    const environment::ZelGameId& gameId, const fundamentals::Optional<std::string>& sandboxId)
{
    const std::string game = gameId.text().toStdString();
    for (const settings::GamePlatformOptions& row : settings::platformOptions) {
        if (row.gameId != game) {
            continue;
        }
        PlatformOptions options{std::string(row.productId), std::string(row.sandboxId), std::string(row.deploymentId),
            std::string(row.clientId), std::string(row.clientSecret)};
        // An empty but present id also replaces the row's sandbox; the other four values stay the
        // row's own.
        if (sandboxId.hasValue()) {
            options.sandboxId = sandboxId.value();
        }
        return options;
    }
    logging::logWarning("Received unknown game ID: '{}' for the Epic platform parameters.", gameId);
    return {};
}

} // namespace zel::epic_sdk
