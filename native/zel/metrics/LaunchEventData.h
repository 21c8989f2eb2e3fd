#pragma once

// What the launcher tells the metrics about itself and its games; filled by the application.
// The records belong to the launcher's metrics but sit here, below them, since the telemetry
// API that turns them into event bodies takes them.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/language/Language.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>
#include <vector>

namespace zel::launcher_metrics {

struct InstalledGame {
    environment::ZelGameId gameId;
    // The store the game was found on.
    std::string platform;
    std::vector<environment::ZelDlcId> dlcs;
};

struct AppLaunchedData {
    fundamentals::language::NivLanguage language = fundamentals::language::NivLanguage::English;
    bool firstLaunch = false;
    environment::ZelGameId gameId;
    std::string platform;
    std::vector<InstalledGame> installedGames;
};

struct GameLaunchedData {
    environment::ZelGameId gameId;
    std::string platform;
    fundamentals::Optional<bool> modsEnabled;
    std::vector<environment::ZelDlcId> dlcs;
};

} // namespace zel::launcher_metrics
