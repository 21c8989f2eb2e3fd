#pragma once

namespace zel::fundamentals {

// Makes a write beyond the file-size limit (RLIMIT_FSIZE) fail with EFBIG, as a write to a full
// disk fails with ENOSPC, instead of ending the process by SIGXFSZ: every write path then meets it
// as the write failure it is. The signal is caught by a handler that does nothing rather than
// ignored, so that the programs this process starts get its default action back at their exec.
// First thing in main, before any thread starts; it cannot fail.
void failWritesBeyondTheFileSizeLimit() noexcept;

} // namespace zel::fundamentals
