#pragma once

// The Steam app ids of the store settings file chosen at configure time (defined in a source the
// build makes from it, cmake/StoreSettings.cmake).

#include <cstdint>
#include <span>
#include <string_view>

namespace zel::steam_handling::settings {

struct GameAppId {
    std::uint32_t appId;
    std::string_view gameId;
};

struct DlcAppId {
    std::string_view dlcId;
    std::string_view gameId;
    std::uint32_t appId;
};

// In detection order.
extern const std::span<const GameAppId> detectableAppIds;
extern const std::span<const GameAppId> defaultStoreAppIds;
extern const std::span<const DlcAppId> dlcStoreAppIds;

} // namespace zel::steam_handling::settings
