#pragma once

#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/optional/Optional.h"

namespace platform::steam_sdk {
class SteamSdk;
}

namespace zel::steam_sdk {

// Starts the Steam API; engaged while it runs, holding the action that shuts it down. A failed
// start is logged and shuts the SDK down at once; the result is then empty. Called once, on the
// main thread, by a launcher whose game comes from Steam. Never throws.
[[nodiscard]] fundamentals::Optional<fundamentals::NamedDeferredAction> initialiseSteamApi(
    ::platform::steam_sdk::SteamSdk& sdk);
[[nodiscard]] fundamentals::Optional<fundamentals::NamedDeferredAction> initialiseSteamApi();

} // namespace zel::steam_sdk
