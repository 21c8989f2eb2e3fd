#pragma once

// The UI thread: the thread that runs the launcher's event loop and window. The launcher
// application records it once, while it is constructed; the updater records none. Calls that
// block report when they are made on it, since they freeze the window.

#include <source_location>

namespace zel::threads {

// Records the calling thread. A later call replaces the record.
void recordUiThread() noexcept;

// Whether the calling thread is the recorded one; false while none is recorded. Any thread.
[[nodiscard]] bool isUiThread() noexcept;

// For what may run on the UI thread only: in debug and sanitizer builds, a call on another thread
// while one is recorded prints the calling function with its file and line and aborts, so that a
// test catches it; release builds check nothing.
void expectUiThread(std::source_location caller = std::source_location::current()) noexcept;

// Whether this build checks expectUiThread.
[[nodiscard]] bool uiThreadChecksEnabled() noexcept;

} // namespace zel::threads
