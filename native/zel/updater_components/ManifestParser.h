#pragma once

#include "zel/updater_shared/UpdatableFile.h"
#include "zel/updater_shared/UpdatableSymlink.h"

#include <memory>
#include <string>
#include <vector>

namespace zel::updater_components {

using updater_shared::UpdatableSymlink;

using UpdatableFiles = std::vector<std::shared_ptr<updater_shared::UpdatableFile>>;
using UpdatableSymlinks = std::vector<std::shared_ptr<UpdatableSymlink>>;

// Fills the outputs from the manifest text; entries are appended in document order. Returns false
// after logging on any failure, including a file or link path that would leave the component's
// folder, ends in a separator or names what an earlier entry names (separators unified), a
// "sha256" that is not 64 hex digits and a base address that is not https; what was read
// before the failure stays. The base address defaults to "https://" followed by the files host.
[[nodiscard]] bool parseManifest(const std::string& text, const std::string& filesHost, std::string& version,
    UpdatableFiles& files, UpdatableSymlinks& symlinks, std::string& baseUri, bool& forceUpdate);

} // namespace zel::updater_components
