#pragma once

// The service host of the programs' loopback copies, which the end-to-end tests and the
// benchmarks run against a server of their own on a port the system picked. Only the loopback
// hosts library builds it (zel_service_hosts_library ... LOOPBACK); the programs never do.

#include <string_view>

namespace zel::configuration::settings::internals {

// The environment value that hands the loopback copies the port of the test's server.
inline constexpr const char* loopbackPortVariable = "ZEL_LOOPBACK_SERVICE_PORT";

// "localhost:<port>" with the port of ZEL_LOOPBACK_SERVICE_PORT, read once. Port 0, which nothing
// answers, when the value is missing or not a port: only a test process that links the loopback
// hosts without being a loopback copy reads that, since a copy has ended before (requireLoopbackPort).
[[nodiscard]] std::string_view loopbackHost();

// Ends the process at once, with one line on standard error that names ZEL_LOOPBACK_SERVICE_PORT
// and the exit code of invalid parameters, when the value is missing or not a port from 1 to
// 65535. A loopback copy without its port would otherwise fail somewhere in its start-up.
void requireLoopbackPort();

} // namespace zel::configuration::settings::internals
