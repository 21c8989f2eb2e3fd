#pragma once

// The archives of the update files are not signed, only the digests of their content are: an
// archive decides at most whether its file is executable, never who may write it.

#include <filesystem>

namespace zel::updater_components {

// 0755 for an executable, else 0644, less the bits the process's umask clears.
[[nodiscard]] std::filesystem::perms installedFileMode(bool executable);

[[nodiscard]] bool hasExecuteBit(std::filesystem::perms permissions) noexcept;

} // namespace zel::updater_components
