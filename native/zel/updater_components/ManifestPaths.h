#pragma once

#include <string>

namespace zel::updater_components {

// "{component}/7/{channel}/files-windows.json"; an invalid channel becomes "master".
[[nodiscard]] std::string manifestPath(const std::string& componentId, const std::string& channel);

} // namespace zel::updater_components
