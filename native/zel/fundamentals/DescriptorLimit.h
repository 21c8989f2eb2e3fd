#pragma once

#include <system_error>

namespace zel::fundamentals {

// Raises this process's soft limit on open descriptors to its hard limit. Both programs open many
// files, sockets and event loops at once, and the soft limit (often 1024, or set low by a caller)
// is the first they would meet. First thing in main, before any thread starts. The error of the
// system when it refuses; the limits are then as they were.
[[nodiscard]] std::error_code raiseDescriptorLimit() noexcept;

} // namespace zel::fundamentals
