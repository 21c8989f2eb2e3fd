#pragma once

#include "zel/process_launching/Argument.h"
#include "zel/process_launching/ElevationMode.h"
#include "zel/process_launching/SuccessRange.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace zel::process_launching {

// What to start and how.
struct StartInfo {
    // UTF-8 path of the program.
    std::string command;
    std::vector<Argument> arguments;
    // The new process's working directory; empty keeps the caller's.
    std::string initialDirectory;
    ElevationMode elevationMode = ElevationMode::DontChange;
    // Wait for the end of the process and judge its exit code.
    bool wait = false;
    SuccessRange successRange = SuccessRange::Zero;
};

// The log text: command, directory, mode, the arguments' log forms and the range. Throws
// std::logic_error for a mode without a name.
[[nodiscard]] std::string toString(const StartInfo& startInfo);

} // namespace zel::process_launching

template <>
struct fmt::formatter<zel::process_launching::StartInfo> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const zel::process_launching::StartInfo& startInfo, FormatContext& context) const
    {
        return fmt::formatter<std::string_view>::format(zel::process_launching::toString(startInfo), context);
    }
};
