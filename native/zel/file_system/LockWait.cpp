#include "zel/file_system/LockWait.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>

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
        const auto next = std::min(now + poll, deadline);
        if (wait.sleepUntil) {
            wait.sleepUntil(next);
        } else {
            std::this_thread::sleep_until(next);
        }
    }
}

FlockWait lockExclusivelyWithin(int descriptor, const LockWait& wait, fundamentals::SteadyClock::time_point deadline,
    std::chrono::milliseconds poll) noexcept
{
    bool refused = false;
    try {
        const bool taken = pollUntil(wait, deadline, poll, [descriptor, &refused] {
            int result = -1;
            while ((result = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
            refused = result != 0 && errno != EWOULDBLOCK;
            return result == 0 || refused;
        });
        return refused ? FlockWait::Refused : (taken ? FlockWait::Taken : FlockWait::Held);
    } catch (const std::exception&) {
        return FlockWait::Held;
    }
}

bool takesNoFlock(int error) noexcept
{
    return error == ENOLCK || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

} // namespace zel::file_system
