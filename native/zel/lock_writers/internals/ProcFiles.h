#pragma once

// The small files of /proc that tell of a process.

#include <optional>
#include <string>

namespace zel::lock_writers::internals {

// The whole of a small file of /proc; empty where it cannot be read.
[[nodiscard]] std::string procText(const std::string& path);

// What /proc/<pid>/stat tells of a process: the one reading of that line.
struct ProcessStat {
    // The state letter (field 3): "R", "S", "Z", …
    std::string state;
    // The kernel's flags of the process (field 9).
    unsigned long long flags = 0;
    // When it started, in clock ticks since the boot (field 22).
    unsigned long long startTicks = 0;
};

// The stat line of the file (/proc/<pid>/stat, /proc/self/stat); none where it cannot be read or
// is cut short. The program's name before the fields may itself hold spaces and ')'.
[[nodiscard]] std::optional<ProcessStat> processStat(const std::string& path);

} // namespace zel::lock_writers::internals
