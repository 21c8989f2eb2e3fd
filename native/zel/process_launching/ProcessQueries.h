#pragma once

// Questions about processes by their id. All may be called from any thread.

#include "zel/process_launching/Pid.h"

#include <cstddef>
#include <functional>
#include <string>

namespace zel::process_launching {

[[nodiscard]] Pid currentPid() noexcept;

// Whether the process runs with an effective user id of 0. Answers for a process seen before
// come from the process-wide elevation cache. Throws NonExistentProcessError when the process
// has gone, ProcessError when it cannot be asked.
[[nodiscard]] bool isProcessElevated(Pid pid);

// isProcessElevated of this process, asked once and kept. Throws as isProcessElevated; nothing
// is kept then.
[[nodiscard]] bool isCurrentProcessElevated();

// The full path of the process's executable. Throws NonExistentProcessError when the process
// has gone, ProcessError when it cannot be asked or the path is longer than 259 characters.
[[nodiscard]] std::string processImagePath(Pid pid);

// Whether the process still runs; an ended process that its parent has not reaped yet does not.
// Answers true, after logging why, when it cannot tell. Never throws.
[[nodiscard]] bool isProcessRunning(Pid pid) noexcept;

// The full path of the running executable, found on the first call and kept. Throws
// ProcessError; a failed first call keeps nothing and the next call tries again.
[[nodiscard]] const std::string& currentProcessPath();

// Whether the process runs as the system account: root that no user started through sudo or
// pkexec. Never throws.
[[nodiscard]] bool isRunningAsSystem() noexcept;

namespace internals {

// Reads a symbolic link's target through the reader (readlink's contract: bytes written, or -1
// with errno set) into a buffer that starts at 260 bytes and doubles while the target fills it.
// Throws ProcessError when the buffer would have to grow past 65534 bytes, or when the reader fails.
[[nodiscard]] std::string readGrowingLink(const std::function<long(char* buffer, std::size_t size)>& reader);

} // namespace internals

} // namespace zel::process_launching
