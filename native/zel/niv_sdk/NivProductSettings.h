#pragma once

// The group store's product ids and SDK client credentials from the store settings file chosen at
// configure time (defined in a source the build makes from it, cmake/StoreSettings.cmake).

#include <array>
#include <span>
#include <string_view>

namespace zel::niv_sdk::settings {

struct ProductCredentials {
    std::string_view productId;
    std::string_view clientId;
    std::string_view clientSecret;
};

// In the fixed order of the maker's games.
extern const std::array<std::string_view, 6> productIds;

// Texts of literals: each is followed by a zero byte.
extern const std::span<const ProductCredentials> clientCredentials;

} // namespace zel::niv_sdk::settings
