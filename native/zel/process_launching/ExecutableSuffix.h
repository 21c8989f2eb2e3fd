#pragma once

#include <string>
#include <string_view>

namespace zel::process_launching {

// Ends the file name of every program the system runs or names (child starts, lock files,
// update manifests). Programs carry no suffix on this system.
inline constexpr std::string_view executableSuffix = "";

// The file name of the program's executable.
[[nodiscard]] inline std::string executableFileName(std::string_view programName)
{
    return std::string(programName) + std::string(executableSuffix);
}

} // namespace zel::process_launching
