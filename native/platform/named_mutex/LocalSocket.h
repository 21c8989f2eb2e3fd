#pragma once

#include <string>

namespace platform::named_mutex {

// What making a local socket at the path meets now, as the system's error number: ENAMETOOLONG for
// a path longer than a local socket can name, EISDIR for a folder in its place, EEXIST for another
// file that is no socket, else what binding one there answers (ENOSPC without an inode left,
// EACCES, …). 0 when one can be made; the one made to find out goes again. Never throws.
[[nodiscard]] int localSocketRefusal(const std::string& path) noexcept;

} // namespace platform::named_mutex
