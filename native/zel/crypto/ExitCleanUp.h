#pragma once

// OpenSSL's own clean-up at process exit, which a program with detached threads must not run.

namespace zel::crypto {

// Keeps OpenSSL's process-wide state until the process is gone, instead of freeing it in an exit
// handler. Qt starts its threads detached (a QThread's worker, the threads of every network access
// manager): waiting for one ends before the thread has run the destructor of its OpenSSL state,
// and that destructor then frees records that the exit handler frees as well. The first use of
// OpenSSL in the process decides, so this comes before any other; whether OpenSSL could be set up.
// Never throws.
[[nodiscard]] bool keepOpenSslStateUntilExit() noexcept;

} // namespace zel::crypto
