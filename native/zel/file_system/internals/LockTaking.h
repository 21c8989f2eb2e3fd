#pragma once

// What the waits for a lock share: the poll of one take on the wait's clock, and the whole file as
// the range of a POSIX lock.

#include "zel/file_system/LockWait.h"

#include <functional>

#include <fcntl.h>

namespace zel::file_system::internals {

// Polls take (0, or -1 with errno) as lockExclusivelyWithin polls its flock; a take refused for
// another reason than another's lock leaves its errno.
[[nodiscard]] FlockWait lockWithin(const LockWait& wait, fundamentals::SteadyClock::time_point deadline,
    std::chrono::milliseconds poll, const std::function<int()>& take) noexcept;

// The whole file, from offset 0 to its end, whatever its size.
[[nodiscard]] struct flock wholeFile(short type) noexcept;

} // namespace zel::file_system::internals
