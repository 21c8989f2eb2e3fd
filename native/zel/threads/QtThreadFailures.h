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

// "A thread of the network could not be started." and the system's reason for the last failure:
// what a request that Qt's network left without its thread is ended with.
[[nodiscard]] std::string networkThreadFailure();

// Whether Qt failed to start a thread since a point: made (or restarted) before an act that may
// start Qt's threads (a QThread's start, a network access manager's first request, a host lookup)
// and asked after it or while it goes on. The count is the process's, so a failure on another
// thread's behalf counts as well. Any thread.
class QtThreadFailureWatch {
public:
    // Watches Qt's messages (watchQtThreadFailures) and notes the count now.
    QtThreadFailureWatch();

    // Failures until now no longer count.
    void restart() noexcept;
    [[nodiscard]] bool hasFailed() const noexcept;

private:
    std::uint64_t m_failuresAtStart;
};

// The calling thread's own watch, for an act whose steps run on that thread without a way to hand
// a watch from one to the next (a worker's request, from its send to its reply's end).
[[nodiscard]] QtThreadFailureWatch& thisThreadsWatch();

} // namespace zel::threads
