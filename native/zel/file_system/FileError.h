#pragma once

#include "zel/error_handling/TracedError.h"

#include <exception>
#include <string>

namespace zel::file_system {

// A file that could not be worked on: "Failed performing an operation upon the file '<path>'."
// and, when there is a reason, "\nSpecific Reason: <reason>".
struct FileError : error_handling::TracedError {
    FileError(const std::string& path, const std::string& reason);
    FileError(const std::string& path, const std::string& reason, const std::exception& cause);
};

} // namespace zel::file_system
