#include "zel/steam_sdk/SteamApi.h"

#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"

#include "platform/steam_sdk/SteamSdk.h"

#include <utility>

namespace zel::steam_sdk {

fundamentals::Optional<fundamentals::NamedDeferredAction> initialiseSteamApi(::platform::steam_sdk::SteamSdk& sdk)
{
    // Armed before the start, so that a failed start shuts the SDK down as well.
    fundamentals::NamedDeferredAction shutdown("Steam API shutdown", [&sdk] { sdk.shutdown(); });
    try {
        if (sdk.init() != ::platform::steam_sdk::initialisationOk) {
            throw error_handling::TracedError("Steam API init failure.");
        }
    } catch (const error_handling::TracedError& error) {
        logging::logError("{}", error.message());
        return {};
    }
    logging::logDebug("Steam API init successful.");
    return fundamentals::Optional<fundamentals::NamedDeferredAction>(std::move(shutdown));
}

fundamentals::Optional<fundamentals::NamedDeferredAction> initialiseSteamApi()
{
    return initialiseSteamApi(::platform::steam_sdk::systemSteamSdk());
}

} // namespace zel::steam_sdk
