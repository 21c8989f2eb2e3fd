#pragma once

#include "zel/error_handling/TracedError.h"

#include <string>

namespace zel::file_system {

// Attributes that could not be read or changed: "Failed setting flag on file '<path>'." and, when
// there is a reason, "\nSpecific Reason: <reason>".
struct AttributeError : error_handling::TracedError {
    AttributeError(const std::string& path, const std::string& reason);
};

} // namespace zel::file_system
