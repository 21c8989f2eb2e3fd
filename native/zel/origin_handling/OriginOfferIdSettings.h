#pragma once

// Origin's offer ids from the store settings file chosen at configure time (defined in a source
// the build makes from it, cmake/StoreSettings.cmake), in the order they are known.

#include <span>
#include <string_view>

namespace zel::origin_handling::settings {

extern const std::span<const std::string_view> knownOfferIds;

} // namespace zel::origin_handling::settings
