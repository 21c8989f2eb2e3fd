#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <map>
#include <set>

namespace zel::game_handling {

// What the detection of every store found: the maker's games installed through each store.
using DetectedGames = std::map<fundamentals::SupportedPlatform, std::set<environment::ZelGameId>>;

// Finds which of the maker's games one store has installed. The game handler runs one detection
// per store at a time, on a worker thread of its own.
class GameDetector {
public:
    virtual ~GameDetector();

    // May throw; the game handler then counts the store's detection as failed.
    [[nodiscard]] virtual std::set<environment::ZelGameId> detect() = 0;
    [[nodiscard]] virtual fundamentals::SupportedPlatform platform() const = 0;

protected:
    GameDetector() = default;
    GameDetector(const GameDetector&) = default;
    GameDetector& operator=(const GameDetector&) = default;
};

} // namespace zel::game_handling
