#pragma once

// The Steam app ids of the maker's games and DLCs (build settings), and the app id under which
// each game was last detected in this process. Every table may be used from any thread.

#include "zel/environment/ZelIdentifiers.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zel::steam_handling {

using SteamAppId = std::uint32_t;

// Every app id under which a game may be installed, in the order detection looks for them.
[[nodiscard]] const std::vector<std::pair<SteamAppId, environment::ZelGameId>>& detectableAppIds();

// Each throws std::logic_error naming the key when the table has no row for it.
[[nodiscard]] environment::ZelGameId gameIdForDetectableAppId(SteamAppId appId);
[[nodiscard]] SteamAppId detectedAppIdFor(const environment::ZelGameId& gameId);
[[nodiscard]] SteamAppId defaultStoreAppIdFor(const environment::ZelGameId& gameId);
[[nodiscard]] SteamAppId dlcStoreAppIdFor(const environment::ZelDlcId& dlcId);

// Remembers the app id under which the game was found, replacing an earlier one. Rows are never
// removed.
void rememberDetectedAppId(const environment::ZelGameId& gameId, SteamAppId appId);

} // namespace zel::steam_handling
