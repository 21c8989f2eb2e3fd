#pragma once

// The Epic launcher's application names and store slugs of the maker's games. Built once on
// first use and read-only afterwards, so any thread may read them.

#include "zel/environment/ZelIdentifiers.h"

#include <map>
#include <string>

namespace zel::epic_handling {

// The installed list's "AppName" (compared byte for byte) to the game.
[[nodiscard]] const std::map<std::string, environment::ZelGameId>& appNames();
[[nodiscard]] const std::map<environment::ZelGameId, std::string>& gameStoreSlugs();
[[nodiscard]] const std::map<environment::ZelDlcId, std::string>& dlcStoreSlugs();

} // namespace zel::epic_handling
