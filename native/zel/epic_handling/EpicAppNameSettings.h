#pragma once

// The Epic launcher's catalogue app names from the store settings file chosen at configure time
// (defined in a source the build makes from it, cmake/StoreSettings.cmake).

#include <span>
#include <string_view>

namespace zel::epic_handling::settings {

struct CatalogueAppName {
    std::string_view appName;
    std::string_view gameId;
};

extern const std::span<const CatalogueAppName> catalogueAppNames;

} // namespace zel::epic_handling::settings
