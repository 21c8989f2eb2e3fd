#pragma once

// Opening a file that must be a regular one, where something else may stand in its place: the
// one rule of the programs' guard files (the single-instance lock files, the named mutexes' files).

#include <string>

namespace zel::file_system {

struct RegularFileOpening {
    // Open; -1 when it was not. The caller closes it.
    int descriptor = -1;
    // errno of the failed open; 0 when opened or when the place is taken.
    int error = 0;
    // Something that is not a regular file is in the place; it was not opened.
    bool placeTaken = false;
};

// Opens the regular file at the path with the flags (a file that O_CREAT makes is 0600) without
// following a link and without waiting. Something that is not a regular file (a link, wherever it
// leads; a named pipe, whose open would wait for a writer; a device, whose open may do something; a
// folder) is looked at first and never opened, and looked at once more after the open, should it
// have come in between. Never throws.
[[nodiscard]] RegularFileOpening openRegularFile(const std::string& path, int flags) noexcept;

} // namespace zel::file_system
