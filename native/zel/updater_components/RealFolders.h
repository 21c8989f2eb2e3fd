#pragma once

// A symbolic link inside a folder the updater writes to must not lead its writes, renames or
// deletions elsewhere: what it changes must lie, links resolved, in the folder it belongs to.

#include <filesystem>
#include <string>

namespace zel::updater_components {

// Whether the folder that holds the path, links resolved, is the base folder (links resolved) or
// lies below it. Missing parts are taken as written. False when either cannot be resolved (a link
// loop or a link that leads nowhere, say). The base itself may be a link: where it leads is the
// user's choice.
[[nodiscard]] bool isReallyInside(const std::filesystem::path& base, const std::filesystem::path& path) noexcept;

// Throws TracedError naming both paths unless isReallyInside.
void requireReallyInside(const std::filesystem::path& base, const std::filesystem::path& path);

// Throws TracedError when the folder is a symbolic link.
void requireNoLink(const std::filesystem::path& folder);

// Makes the folder exist as a real folder: a symbolic link in its place is removed, never what it
// leads to. Throws TracedError.
void replaceLinkWithFolder(const std::string& folder);

} // namespace zel::updater_components
