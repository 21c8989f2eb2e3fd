#pragma once

// The client credentials of the group store's legacy account service from the store settings
// file chosen at configure time (defined in a source the build makes from it,
// cmake/StoreSettings.cmake).

#include <string_view>

namespace zel::launcher::build_settings {

extern const std::string_view nivAccountClientId;
extern const std::string_view nivAccountClientSecret;

} // namespace zel::launcher::build_settings
