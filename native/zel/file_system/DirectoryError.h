#pragma once

#include "zel/error_handling/TracedError.h"

#include <exception>
#include <string>

namespace zel::file_system {

// A folder that could not be worked on: "Failed performing an operation upon the directory
// '<path>'." and, when there is a reason, "\nSpecific Reason: <reason>".
struct DirectoryError : error_handling::TracedError {
    DirectoryError(const std::string& path, const std::string& reason);
    DirectoryError(const std::string& path, const std::string& reason, const std::exception& cause);
};

} // namespace zel::file_system
