#pragma once

// Qt says that it could not start a thread of its own (a QThread, the thread of a network access
// manager, a thread of one of its pools) only in a message, "QThread::start: Thread creation error
// (<the system's reason>)", and carries on as if the thread ran: whatever waits for that thread
// waits for ever. These functions count those warnings, so that a waiter can tell. Any thread.

#include <cstdint>
#include <string>

namespace zel::threads {

// Puts the counting on top of the process's Qt message handler, which still gets every message.
// Only the first call installs it; call it before the Qt threads to be watched start.
void watchQtThreadFailures();

// How many thread starts Qt reported failed since the watch began; it only grows.
[[nodiscard]] std::uint64_t qtThreadFailureCount() noexcept;

// The system's reason given for the last one ("Resource temporarily unavailable"); empty before any.
[[nodiscard]] std::string lastQtThreadFailure();

} // namespace zel::threads
