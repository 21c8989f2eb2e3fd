#pragma once

#include <cstdint>
#include <string>

namespace zel::http {

// Whether the machine has a configured network connection, asked of the platform's connection
// state (platform::connection_state). A failed query is logged, not thrown. Any thread.
[[nodiscard]] bool isInternetConnectionAvailable();

// The texts of the set connection flags joined by " and ", or "is in the state <number>" when
// none of the known flags is set.
[[nodiscard]] std::string describeConnectionFlags(std::uint32_t flags);

} // namespace zel::http
