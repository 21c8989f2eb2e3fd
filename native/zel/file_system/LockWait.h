#pragma once

// A bounded wait for a lock that another process may hold: polled on a clock that tests can
// move by hand, so that a bound passes without the test waiting. And the one bounded wait for an
// exclusive flock, which the settings writers' turn and the data-protection key's lock share, and
// the one hold a judge of another's lock takes, alike where flock is the kernel's own and where it
// follows the rules of POSIX locks (NFS emulates it with whole-file byte-range locks of the process).

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>
#include <functional>

namespace zel::file_system {

struct LockWait {
    // A write holds a lock for one read, one new copy synced to the disk and one rename:
    // milliseconds, a second or two on a disk busy syncing. A holder that keeps it longer is hung or
    // stopped; the wait blocks the waiting thread, so a few seconds.
    std::chrono::milliseconds bound{std::chrono::seconds(5)};
    // How often the lock is tried again meanwhile.
    std::chrono::milliseconds poll{100};
    const fundamentals::SteadyClock* clock = &fundamentals::processSteadyClock();
    // Sleeps until the point of the clock; where empty, the thread sleeps on the system's steady
    // clock, which the process clock reads.
    std::function<void(fundamentals::SteadyClock::time_point)> sleepUntil;
    // A test's step between the judgement that a lock is free and the work done under it.
    std::function<void()> beforeWrite;
};

// Tries until the attempt answers true, every poll on the wait's clock, the last try falling on the
// deadline: false once the deadline has passed (one try where it already has). Throws what the
// attempt or the sleep throws.
[[nodiscard]] bool pollUntil(const LockWait& wait, fundamentals::SteadyClock::time_point deadline,
    std::chrono::milliseconds poll, const std::function<bool()>& attempt);

// How a take of a lock, or a wait for it, ended.
enum class FlockWait {
    Taken,
    // Another kept it past the deadline.
    Held,
    // Refused for another reason (errno tells): a file system that takes no such lock (ENOLCK,
    // ENOSYS, EINVAL), say.
    Refused,
};

// Takes an exclusive flock on the descriptor, trying again every poll on the wait's clock while
// another holds it, until the deadline. Never throws.
[[nodiscard]] FlockWait lockExclusivelyWithin(int descriptor, const LockWait& wait,
    fundamentals::SteadyClock::time_point deadline, std::chrono::milliseconds poll) noexcept;

// Locks the open file without waiting against every other process that holds it or takes it for
// writing, and needs only reading: an exclusive flock, or where flock follows the rules of POSIX
// locks and refuses it to a descriptor not open for writing (EBADF), a POSIX read lock, which a
// writer's exclusive flock there is in conflict with. Kept until the descriptor closes; there, the
// close gives back every POSIX lock of the process on the file, so the caller holds none. Refused
// (errno tells) where the file system takes no such lock. Never throws.
[[nodiscard]] FlockWait lockAgainstWritersNow(int descriptor) noexcept;

// Whether a refused flock's errno says that the file system takes no such lock at all, rather than
// that another holds it.
[[nodiscard]] bool takesNoFlock(int error) noexcept;

} // namespace zel::file_system
