#pragma once

// Watching processes and threads of this machine from the outside, through /proc: for tests that
// must know a child was reaped, or that a thread is blocked in its wait for a child before they
// act on it.

#include <vector>

#include <sys/types.h>

namespace zel::test_support {

// Whether the process table holds the id: a running process, or an ended one not reaped yet.
[[nodiscard]] bool processEntryExists(pid_t pid);

// The processes whose parent is the one given, as the process table has them now.
[[nodiscard]] std::vector<pid_t> childrenOf(pid_t pid);

// Whether the process has ended: it has left the process table, or waits there to be reaped.
[[nodiscard]] bool hasEnded(pid_t pid);

// Polls until the process has left the process table (it ended and was reaped); false when it
// is still there after a generous limit.
[[nodiscard]] bool vanishesSoon(pid_t pid);

// Polls until the thread of this process is blocked in the system's wait for a child (waitid),
// so that what the test does next reaches a wait that has begun; false when it does not get
// there within a generous limit.
[[nodiscard]] bool blocksInChildWaitSoon(pid_t threadId);

// Polls until the thread of this process is blocked in a write (to a full pipe, say); false when
// it does not get there within a generous limit.
[[nodiscard]] bool blocksInWriteSoon(pid_t threadId);

// Polls until the thread of another process (a child of this one, or any when this process is
// root) sleeps in a futex wait, for a lock, a condition or a semaphore; false when it does not get
// there within a generous limit.
[[nodiscard]] bool blocksInFutexWaitSoon(pid_t pid, pid_t threadId);

} // namespace zel::test_support
