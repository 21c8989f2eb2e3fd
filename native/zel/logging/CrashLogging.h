#pragma once

// The log's mode while a crash is being handled: nothing the log writes may then stop or block the
// process before the handling's deadline, whatever standard error is (a pipe nobody reads, a
// terminal in the foreground or in the background with `tostop` set, a terminal whose reader has
// stopped). Only async-signal-safe calls are made here.

#include <span>
#include <string_view>

namespace zel::logging {

// While a crash is being handled (from the first enterCrashLogging to its matching
// leaveCrashLogging), the log's channels write so that standard error cannot hold the handling up
// until its deadline: the log file gets each line at once, standard error only what it takes
// without blocking. SIGTTOU and SIGPIPE are ignored meanwhile, so that no thread's write to a
// terminal that keeps background jobs from writing stops the process, nor one to a pipe whose reader
// is gone ends it. Async-signal-safe; calls nest.
void enterCrashLogging() noexcept;
void leaveCrashLogging() noexcept;
[[nodiscard]] bool crashLoggingActive() noexcept;

// Writes the pieces in turn, as far as the descriptor takes them at once; what it does not take
// now is dropped, and so is every piece after it. The calling thread is neither blocked nor stopped:
// SIGTTOU is blocked on it meanwhile, a terminal (any character device) is written through a
// description of its own opened without blocking, since one that polls writable may still block a
// write of any size, a socket with MSG_DONTWAIT, and anything else (a pipe) in pieces of PIPE_BUF
// once poll says that it takes one, which a pipe then takes whole. The descriptor's file status
// flags stay as they are: a terminal shares them with the shell. A terminal that cannot be opened
// again gets nothing. Async-signal-safe.
void writeWithoutBlocking(int descriptor, std::span<const std::string_view> pieces) noexcept;
void writeWithoutBlocking(int descriptor, std::string_view text) noexcept;

} // namespace zel::logging
