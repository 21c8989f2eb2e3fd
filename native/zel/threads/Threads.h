#pragma once

// Names threads for debuggers and system tools (ps, top, gdb). Naming has no effect on
// behaviour and never fails; the functions keep no state and may run on any thread.

#include <cstdint>
#include <thread>

namespace zel::threads {

// The longest name the system keeps, in bytes; longer names are cut to it.
inline constexpr std::size_t maxThreadNameLength = 15;

// The system's id of the calling thread (the kernel's thread id), as the 32-bit thread ids that
// setThreadName takes.
[[nodiscard]] std::uint32_t currentThreadId() noexcept;

// Names the thread of this process with the id. An id of no thread of this process, or a null
// name, changes nothing.
void setThreadName(std::uint32_t threadId, const char* name) noexcept;

// Names a running thread from outside it.
void setThreadName(std::thread& thread, const char* name) noexcept;

} // namespace zel::threads
