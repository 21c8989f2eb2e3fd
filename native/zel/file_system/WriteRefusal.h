#pragma once

// Why a file cannot be written, in the system's words, asked after the fact: for writers that fail
// without the system's error number (a settings object says only that it could not write), and for
// steps whose own error names the step rather than the reason.

#include <string>
#include <system_error>

namespace zel::file_system {

// The system's answer to making the folder (with its parents) when it is missing, then making a
// file in it and writing a block to that file; empty when all of it works. The probe file is
// removed again. Never throws.
[[nodiscard]] std::error_code refusalToWriteIn(const std::string& folder) noexcept;

// The same for the file: its folder as above, then the file itself opened for writing when it
// exists.
[[nodiscard]] std::error_code refusalToWrite(const std::string& filePath) noexcept;

} // namespace zel::file_system
