#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"

#include <cstddef>
#include <vector>

namespace zel::steam_handling {

// The largest "libraryfolders.vdf" that is read.
inline constexpr std::size_t maximumLibraryFoldersFileSize = 4 * 1024 * 1024;

// The Steam client's installation folder as the registry names it; empty when Steam is not
// installed. Throws PathError for a value that is no valid path.
[[nodiscard]] fundamentals::Optional<file_system::Path> steamInstallPath();

// The "steamapps" folders of every Steam library; the installation's own when the libraries
// file names none. Throws TracedError for a missing, unreadable, oversized or malformed file or
// one whose root is not the library list, and for a library entry without a path (naming it);
// PathError for a path that is not valid.
[[nodiscard]] std::vector<file_system::Path> readLibraryFolders(const file_system::Path& steamPath);

} // namespace zel::steam_handling
