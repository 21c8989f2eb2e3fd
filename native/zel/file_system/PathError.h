#pragma once

#include "zel/error_handling/TracedError.h"

#include <string>

namespace zel::file_system {

// A path that cannot be used: "Failed performing an operation upon the path '<path>'." and, when
// there is a reason, "\nSpecific Reason: <reason>".
struct PathError : error_handling::TracedError {
    PathError(const std::string& path, const std::string& reason);
};

} // namespace zel::file_system
