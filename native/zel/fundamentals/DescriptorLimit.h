#pragma once

#include <system_error>

namespace zel::fundamentals {

// Raises this process's soft limit on open descriptors to its hard limit. Both programs open many
// files, sockets and event loops at once, and the soft limit (often 1024, or set low by a caller)
// is the first they would meet. First thing in main, before any thread starts. The error of the
// system when it refuses; the limits are then as they were. The first call remembers the soft limit
// it found, which the programs this process starts get back (restoreStartDescriptorLimit).
[[nodiscard]] std::error_code raiseDescriptorLimit() noexcept;

// Sets the soft limit on open descriptors back to the one this process was started with, as
// raiseDescriptorLimit found it (nothing before its first call): for a forked child between its
// fork and its exec, so that a program started from here gets the limit its starter was given
// (programs built on select() break above 1024). Allocates nothing and calls only
// async-signal-safe functions.
void restoreStartDescriptorLimit() noexcept;

// Logs the refusal of raiseDescriptorLimit, when it returned one.
void logRefusedDescriptorLimitRaise(const std::error_code& refusal);

} // namespace zel::fundamentals
