#pragma once

#include "zel/process_launching/Pid.h"

#include <cstdint>

namespace zel::process_launching {

// The outcome of a start.
struct LaunchedInfo {
    Pid pid;
    // 0 until the process has been waited for.
    std::int32_t exitCode = 0;
    // The start took the elevation path.
    bool elevated = false;

    friend bool operator==(const LaunchedInfo&, const LaunchedInfo&) = default;
};

} // namespace zel::process_launching
