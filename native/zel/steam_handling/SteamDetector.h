#pragma once

#include "zel/game_handling/GameDetector.h"

namespace zel::steam_handling {

// Finds the maker's games installed through Steam by the app manifests in Steam's libraries, and
// remembers the app id each one was found under for its launch.
class SteamDetector : public game_handling::GameDetector {
public:
    // No Steam installation gives an empty set; every other problem throws TracedError.
    [[nodiscard]] std::set<environment::ZelGameId> detect() override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;
};

} // namespace zel::steam_handling
