#pragma once

// The values that the group store client's "environment.json" sets beside the environment type:
// logging, the update channel and endpoint overrides. Read once per process.

#include "zel/fundamentals/optional/Optional.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel::environment {

// A named logger that may write, with its level (POCO's priority number).
struct LogChannelLevel {
    std::int32_t level = 0;
    std::string name;

    friend bool operator==(const LogChannelLevel&, const LogChannelLevel&) = default;
};

struct EnvironmentOverrides {
    fundamentals::Optional<std::string> updateChannel;
    std::vector<LogChannelLevel> loggingChannels;
    std::int32_t loggingLevel = 6;
    std::int32_t maxLogFiles = 5;
    // In megabytes.
    std::int32_t maxLogFileSize = 5;
    // Read and kept; both programs write one log file whatever it says.
    bool splitClientLogs = false;
    // Read and kept; no service host is taken from them.
    std::unordered_map<std::string, std::string> endpoints;
};

// The overrides, read on the first call; concurrent first callers wait for the one read. A
// missing file gives the defaults silently; a bad one is logged and gives what could be read.
// Throws only when the common folder cannot be found; the next call then reads again.
[[nodiscard]] const EnvironmentOverrides& environmentOverrides();

// Whether the "HttpTraffic" channel is listed with a level of at least the given one (the first
// entry of the name counts).
[[nodiscard]] bool isChannelLoggingEnabled(int level);

namespace internals {

// Reads the file at the path. Never throws.
[[nodiscard]] EnvironmentOverrides readEnvironmentOverrides(const std::string& path);

} // namespace internals

} // namespace zel::environment
