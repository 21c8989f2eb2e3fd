#pragma once

// Manifest paths come from the update service; they must never reach outside the component's
// folder, whatever the text holds.

#include <filesystem>
#include <string>
#include <string_view>

namespace zel::updater_components {

// False for an empty path, an absolute one, one with a drive or any ':', a NUL, or a "." or ".."
// segment. '\' counts as a separator like '/'.
[[nodiscard]] bool isSafeManifestPath(std::string_view path) noexcept;

// Whether the absolute path is in its lexically normal form already: no empty, "." or ".." part
// and no separator at its end.
[[nodiscard]] bool isPlainAbsolutePath(std::string_view path) noexcept;

// The base folder joined with the manifest path, which must stay under the base. Throws TracedError
// for an unsafe path.
[[nodiscard]] std::filesystem::path joinManifestPath(const std::filesystem::path& base, std::string_view path);

// "{component}/7/{channel}/files-windows.json"; an invalid channel becomes "master".
[[nodiscard]] std::string manifestPath(const std::string& componentId, const std::string& channel);

} // namespace zel::updater_components
