#pragma once

// The files a stopped thread's system call names, for a tracer that tells one program's files
// from another's: its path arguments (a relative one read against its folder descriptor or the
// working folder), or the descriptor it writes to.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zel::test_support {

// The absolute paths the call names, as the thread's process sees them; empty for a call that
// names no file, or whose arguments cannot be read. The thread must be stopped under this
// thread's trace.
[[nodiscard]] std::vector<std::string> filesNamedBy(
    pid_t thread, std::uint64_t number, const std::uint64_t (&arguments)[6]);

} // namespace zel::test_support
