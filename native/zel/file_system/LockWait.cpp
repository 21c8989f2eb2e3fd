/*
 * Polls for locks on a clock that the caller supplies. pollUntil is the general loop; lockWithin
 * runs a lock call in it and turns the call's result and errno into a FlockWait, and
 * lockExclusivelyWithin passes flock as that call. lockAgainstWritersNow stays outside the loop
 * and retries only calls interrupted by a signal.
 */
#include "zel/file_system/LockWait.h"

#include "zel/file_system/internals/LockTaking.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

namespace zel::file_system {

bool pollUntil(const LockWait& wait, fundamentals::SteadyClock::time_point deadline, std::chrono::milliseconds poll,
    const std::function<bool()>& attempt)
{
    for (;;) {
        if (attempt()) {
            return true;
        }
        const auto now = wait.clock->now();
        if (now >= deadline) {
            return false;
        }
        // With a poll of 100 ms and 30 ms left, the sleep is cut to 30 ms, so that the last try
        // falls on the deadline.
        const auto next = std::min(now + poll, deadline);
        if (wait.sleepUntil) {
            wait.sleepUntil(next);
        } else {
            std::this_thread::sleep_until(next);
        }
    }
}

namespace internals {

FlockWait lockWithin(const LockWait& wait, fundamentals::SteadyClock::time_point deadline,
    std::chrono::milliseconds poll, const std::function<int()>& take) noexcept
{
    int refusal = 0;
    try {
        const bool taken = pollUntil(wait, deadline, poll, [&take, &refusal] {
            int result = -1;
            while ((result = take()) != 0 && errno == EINTR) { }
            // EWOULDBLOCK and EACCES mean that another holds the lock, so polling goes on; any
            // other error answers true to end the loop at once, which is why refusal is tested
            // before taken below.
            refusal = result != 0 && errno != EWOULDBLOCK && errno != EACCES ? errno : 0;
            return result == 0 || refusal != 0;
        });
        errno = refusal;
        return refusal != 0 ? FlockWait::Refused : (taken ? FlockWait::Taken : FlockWait::Held);
    } catch (const std::exception&) {
        // A successful take ends the loop at once, so an exception from the clock or the sleep
        // comes while the lock is not held.
        return FlockWait::Held;
    }
}

struct flock wholeFile(short type) noexcept
{
    struct flock range { };
    // l_start and l_len stay zero; a zero length reaches to the end of the file, however far it
    // grows.
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

} // namespace internals

FlockWait lockExclusivelyWithin(int descriptor, const LockWait& wait, fundamentals::SteadyClock::time_point deadline,
    std::chrono::milliseconds poll) noexcept
{
    return internals::lockWithin(wait, deadline, poll, [descriptor] { return ::flock(descriptor, LOCK_EX | LOCK_NB); });
}

FlockWait lockAgainstWritersNow(int descriptor) noexcept
{
    int result = -1;
    while ((result = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (result != 0 && errno == EBADF) {
        struct flock range = internals::wholeFile(F_RDLCK);
        while ((result = ::fcntl(descriptor, F_SETLK, &range)) != 0 && errno == EINTR) { }
    }
    if (result == 0) {
        return FlockWait::Taken;
    }
    if (errno == EWOULDBLOCK || errno == EACCES) {
        return FlockWait::Held;
    }
    return FlockWait::Refused;
}

bool takesNoFlock(int error) noexcept
{
    return error == ENOLCK || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

} // namespace zel::file_system
