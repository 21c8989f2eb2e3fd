#pragma once

// Manifest paths come from the update service; they must never reach outside the component's
// folder, whatever the text holds. A manifest may write its separators as '\' or '/', and may
// double them: "gui\a", "gui/a" and "gui//a" name one file, and everything that forms a path from
// a manifest entry (checks, digests, copies, moves and their records) names it through these.

#include <filesystem>
#include <string>
#include <string_view>

namespace zel::updater_shared {

// False for an empty path, an absolute one, one with a drive or any ':', a NUL, or a "." or ".."
// segment. '\' counts as a separator like '/'. True also for a folder written with a separator at
// its end, as the move records of earlier updaters hold.
[[nodiscard]] bool isSafeManifestPath(std::string_view path) noexcept;

// What a manifest entry (a file or a link) may name: a safe path of a file, with no separator at
// its end.
[[nodiscard]] bool isManifestFilePath(std::string_view path) noexcept;

// Whether the absolute path is in its lexically normal form already: no empty, "." or ".." part
// and no separator at its end.
[[nodiscard]] bool isPlainAbsolutePath(std::string_view path) noexcept;

// The one name of a safe manifest path: its segments joined by single '/', none empty, so without
// a separator at its end. What records and the checks of one update compare.
[[nodiscard]] std::string normalManifestPath(std::string_view path);

// The base folder joined with the manifest path's one name, which must stay under the base, so
// never with a separator at its end. Throws TracedError for an unsafe path.
[[nodiscard]] std::filesystem::path joinManifestPath(const std::filesystem::path& base, std::string_view path);

} // namespace zel::updater_shared
