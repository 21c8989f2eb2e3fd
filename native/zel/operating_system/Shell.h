#pragma once

// Opening files and folders with the programs the desktop associates with them.

#include <functional>
#include <string>

namespace zel::operating_system {

// Opens one path (UTF-8); true when it was opened. Replaceable so that tests see the attempts.
using ShellOpener = std::function<bool(const std::string& path)>;

// Opens the file or folder with its associated program; when that fails, the folder that holds
// it, then that folder's parent, five attempts in all, after which it logs a warning with the
// path it was given. So a missing file opens the nearest existing folder above it, at most four
// levels up. Executable files (an execute permission, or a suffix that starts a program) are
// never opened: they are refused with a warning. Blocks the calling thread for the opener's
// calls. Throws StringError for a path that is not valid UTF-8; never throws for a failure to
// open.
void openInShell(const std::string& path);
void openInShell(const std::string& path, const ShellOpener& opener);

} // namespace zel::operating_system
