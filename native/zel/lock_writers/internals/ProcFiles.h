#pragma once

// The small files of /proc that tell of a process.

#include <sstream>
#include <string>

namespace zel::lock_writers::internals {

// The whole of a small file of /proc; empty where it cannot be read.
[[nodiscard]] std::string procText(const std::string& path);

// The fields of /proc/<pid>/stat after the program's name, which may itself hold spaces and ')':
// the first is the state (field 3).
[[nodiscard]] std::istringstream statFieldsAfterName(const std::string& stat);

} // namespace zel::lock_writers::internals
