#pragma once

#include <string>

namespace platform::named_mutex {

// What is in the place of a local socket at the path, as the system's error number: EISDIR for a
// folder, EEXIST for anything else that is no socket (a named pipe, a regular file, a link); 0 for
// nothing or a socket. Never throws.
[[nodiscard]] int localSocketPlaceTaken(const std::string& path) noexcept;

// What making a local socket at the path meets now, as the system's error number: ENAMETOOLONG for
// a path longer than a local socket can name, EISDIR for a folder in its place, EEXIST for another
// file that is no socket, else what binding one there answers (ENOSPC without an inode left,
// EACCES, …). 0 when one can be made; the one made to find out goes again. Never throws.
[[nodiscard]] int localSocketRefusal(const std::string& path) noexcept;

} // namespace platform::named_mutex
