#pragma once

namespace zel::fundamentals {

// Opens each standard stream (descriptor 0, 1 or 2) that this process was started without on
// /dev/null. Otherwise the next file opened takes that number: the log file would become standard
// error, getting each line twice, and every program started from here would write into it. First
// thing in main, before anything opens a file; the programs this process starts get /dev/null in
// turn. A stream that cannot be opened stays closed. Async-signal-safe.
void openClosedStandardStreams() noexcept;

} // namespace zel::fundamentals
