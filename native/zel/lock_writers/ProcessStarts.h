#pragma once

// When processes started, on the real-time clock that file times are taken on: what tells a lock
// file made before a process from one it made.

#include <ctime>
#include <optional>

#include <sys/types.h>

namespace zel::lock_writers {

// When the process started, to the system's clock tick (never later than it did); none where
// /proc shows nothing of it. This process's own start is read through /proc/self, which names it
// in a process-id namespace of its own too.
[[nodiscard]] std::optional<timespec> processStart(pid_t process);

// When this process started; none where /proc shows nothing of it.
[[nodiscard]] std::optional<timespec> thisProcessStart();

[[nodiscard]] bool isEarlier(const timespec& one, const timespec& other) noexcept;

} // namespace zel::lock_writers
