/*
 * Supplies the Steam platform and the one argument that tells the initial game about the Steam
 * Deck; whether to add it is decided by shouldAdjustArguments.
 */
#include "zel/steam_handling/SteamArgumentAdjustor.h"

#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"

namespace zel::steam_handling {

fundamentals::SupportedPlatform SteamArgumentAdjustor::platform() const
{
    return fundamentals::platforms::steam;
}

QStringList SteamArgumentAdjustor::argumentsToAdd() const
{
    logging::logDebug("Will notify the initial game that it is running on the Steam Deck.");
    return {QStringLiteral("-runningOnSteamDeck")};
}

} // namespace zel::steam_handling
