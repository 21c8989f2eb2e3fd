#pragma once

#include <array>
#include <csignal>

namespace zel::fundamentals {

// The signals the programs catch or wait for: the faults and SIGABRT, which the crash handling
// catches (and those it leaves to their default action, which must end the process), the crash
// handling's deadline (SIGALRM), the end of a program they started (SIGCHLD, which Qt's process
// waits need) and a write beyond the file-size limit (SIGXFSZ, FileSizeLimit.h).
inline constexpr std::array<int, 8> programSignals{SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGABRT, SIGALRM, SIGCHLD, SIGXFSZ};

// Unblocks programSignals, whatever mask this process was started with: a parent that blocks a
// signal before it starts a program hands the mask on through the exec. A fault whose signal is
// blocked never reaches its handler (the system ends the process at once with the default
// action), and a blocked SIGCHLD never tells Qt that a started program ended. The rest of the mask
// stays as it was given. First thing in main, before any thread starts: a thread takes the mask of
// the thread that starts it. Async-signal-safe; it cannot fail.
void unblockProgramSignals() noexcept;

} // namespace zel::fundamentals
