#pragma once

// Manifest paths come from the update service; they must never reach outside the component's
// folder, whatever the text holds. The checks and the join live with the manifest's file entries
// (updater_shared), whose own checks form paths through them too; this component names them here.

#include "zel/updater_shared/ManifestFilePaths.h"

#include <string>

namespace zel::updater_components {

using updater_shared::isManifestFilePath;
using updater_shared::isPlainAbsolutePath;
using updater_shared::isSafeManifestPath;
using updater_shared::joinManifestPath;
using updater_shared::normalManifestPath;

// "{component}/7/{channel}/files-windows.json"; an invalid channel becomes "master".
[[nodiscard]] std::string manifestPath(const std::string& componentId, const std::string& channel);

} // namespace zel::updater_components
