#pragma once

// How lock files and whatever stands in their place are deleted.

#include "zel/file_system/Path.h"

#include <string>

namespace zel::single_instance::internals {

// Deletes the file; a missing one counts as deleted. Throws FileError when it stays.
void deleteLockFile(const file_system::Path& path);

// Deletes the file or folder tree at the path; true when nothing is left there. Logs failures.
[[nodiscard]] bool deleteLockFileOrDirectory(const std::string& path);

} // namespace zel::single_instance::internals
