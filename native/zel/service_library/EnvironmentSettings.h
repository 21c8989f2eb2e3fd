#pragma once

// The environment type of the process, read once from the group store client's
// "environment.json". It chooses the service hosts, the wording of the first log line and what
// problem reports may carry.

#include <cstdint>
#include <string>

namespace zel::service_library {

enum class EnvironmentType : std::int32_t {
    Test = 0,
    Development = 1,
    Preproduction = 2,
    Production = 3,
};

// Reads the environment type once per process; later calls return at once, and concurrent first
// callers wait for the one read. A bad file is logged and leaves production. When an exception
// leaves the read (the common folder cannot be found), nothing is kept and the next call reads
// again.
void environmentSettings();

// The type after environmentSettings().
[[nodiscard]] EnvironmentType environmentType();

namespace internals {

// The type that the file at the path gives, starting from the type in force. Never throws.
[[nodiscard]] EnvironmentType readEnvironmentType(const std::string& path, EnvironmentType current);

} // namespace internals

} // namespace zel::service_library
