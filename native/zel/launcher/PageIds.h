#pragma once

// The identifiers that the page sends (games, DLCs, goodies, store platforms), checked against the
// launcher's own tables before a controller builds a path, an address or a launch from them. Games
// and DLCs have one table for every check, beside their identifiers (environment).

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

namespace zel::launcher {

[[nodiscard]] bool isKnownGame(const environment::ZelGameId& game);
[[nodiscard]] bool isKnownDlc(const environment::ZelDlcId& dlc);
[[nodiscard]] bool isKnownGoodie(const environment::ZelGoodieId& goodie);
// A store the launcher can talk to; "unknown" is none.
[[nodiscard]] bool isKnownPlatform(const fundamentals::SupportedPlatform& platform);

} // namespace zel::launcher
