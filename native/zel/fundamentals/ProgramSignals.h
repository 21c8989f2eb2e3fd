#pragma once

#include <array>
#include <csignal>

namespace zel::fundamentals {

// The signals the programs catch or wait for: the faults and SIGABRT, which the crash handling
// catches (and those it leaves to their default action, which must end the process), the crash
// handling's deadline (SIGALRM), the end of a program they started (SIGCHLD, which Qt's process
// waits need) and a write beyond the file-size limit (SIGXFSZ, FileSizeLimit.h).
inline constexpr std::array<int, 8> programSignals{SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGABRT, SIGALRM, SIGCHLD, SIGXFSZ};

// Gives this process the signal state the programs need, whatever their caller left them (a mask
// and ignored signals survive the exec): unblocks programSignals, and gives SIGCHLD its default
// action back where it was ignored. A fault whose signal is blocked never reaches its handler (the
// system ends the process at once by the default action); a blocked SIGCHLD never tells Qt that a
// started program ended; an ignored one has the system reap it at once, so that Qt cannot read how
// it ended and calls it a crash. The rest of the mask stays as it was given, and so do the other
// ignored signals (the handlers of those the programs catch replace an ignore). First thing in
// main, before any thread starts: a thread takes the mask of the thread that starts it.
// Async-signal-safe; it cannot fail.
void takeProgramSignals() noexcept;

} // namespace zel::fundamentals
