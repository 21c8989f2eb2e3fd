#pragma once

#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/game_handling/SdkArgumentAdjustor.h"

#include <functional>
#include <memory>

namespace zel::launcher_application {

// The adjustor of the initial game's store: "epic" and "steam" (exact texts) have theirs, every
// other platform one that changes nothing.
[[nodiscard]] std::unique_ptr<game_handling::SdkArgumentAdjustor> createSdkArgumentAdjustor(
    const fundamentals::SupportedPlatform& platform, bool isOnSteamDeck);

// Makes an adjustor for a platform and the Steam Deck flag; any thread.
using SdkArgumentAdjustorFactory = std::function<std::unique_ptr<game_handling::SdkArgumentAdjustor>(
    const fundamentals::SupportedPlatform& platform, bool isOnSteamDeck)>;

} // namespace zel::launcher_application
