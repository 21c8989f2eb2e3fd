#pragma once

// Each game's Epic platform options from the store settings file chosen at configure time
// (defined in a source the build makes from it, cmake/StoreSettings.cmake).

#include <span>
#include <string_view>

namespace zel::epic_sdk::settings {

struct GamePlatformOptions {
    std::string_view gameId;
    std::string_view productId;
    std::string_view sandboxId;
    std::string_view deploymentId;
    std::string_view clientId;
    std::string_view clientSecret;
};

extern const std::span<const GamePlatformOptions> platformOptions;

} // namespace zel::epic_sdk::settings
