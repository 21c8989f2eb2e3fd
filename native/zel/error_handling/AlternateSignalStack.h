#pragma once

// Each thread's own stack for the crash signals' handlers (sigaltstack): a thread whose stack is
// used up (unbounded recursion faults on its guard page) cannot run a handler on that stack, and
// the system would end the process without one. Only handlers set with SA_ONSTACK run there, as
// the crash handler's are. The programs give one to their main thread and to every thread they
// start themselves; threads that Qt or the web engine start on their own have none.

#include <cstddef>
#include <utility>

namespace zel::error_handling {

// Room for a crash's whole handling on the crashing thread: its lines, its report and the
// report's wait in a nested event loop, the launcher's emergency launch. Pages are only taken as
// the handling touches them.
inline constexpr std::size_t alternateSignalStackSize = std::size_t{4} << 20U;

// Gives the calling thread its alternate signal stack, above a guard page, unless it has one of
// ours already; the thread's end frees it and puts back the one it had before (a sanitizer's).
// False where none could be made (no address space left): the thread runs on without, and an
// overflow of its stack then ends the process unhandled. Any thread; not async-signal-safe.
bool giveThisThreadAnAlternateSignalStack() noexcept;

// Whether the calling thread runs with one of ours.
[[nodiscard]] bool hasAlternateSignalStack() noexcept;

// The body of a new thread (std::thread, std::jthread, std::async, a pool's worker), which first
// gives its thread an alternate signal stack. Takes no arguments, so that a std::jthread passes it
// no stop token.
template <typename Body>
[[nodiscard]] auto withAlternateSignalStack(Body body)
{
    return [body = std::move(body)]() mutable -> decltype(auto) {
        (void)giveThisThreadAnAlternateSignalStack();
        return body();
    };
}

} // namespace zel::error_handling
