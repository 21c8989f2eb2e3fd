#include "zel/lock_writers/LockWriters.h"

#include "zel/lock_writers/ProcessStarts.h"
#include "zel/lock_writers/internals/SystemTimes.h"

#include <cerrno>
#include <chrono>

#include <signal.h>
#include <unistd.h>

namespace zel::lock_writers {
namespace {

using namespace std::chrono_literals;

// Above the tick of a coarse clock (4 ms at 250 ticks a second, 10 ms at 100).
constexpr auto fileTimeLag = 20ms;

} // namespace

ProcessQueries systemQueries(ProgramMatch match, LockOwners owners)
{
    return {[match, owners](pid_t process, const std::string& program) {
                const ProcessState state = processState(process, program, match);
                // hidepid hides another user's processes alone; one this user may signal is its own
                // (an empty /proc shows nothing of any).
                if (owners == LockOwners::ThisUser && state == ProcessState::Hidden && ::kill(process, 0) != 0
                    && errno == EPERM) {
                    return ProcessState::RunsAnotherProgram;
                }
                return state;
            },
        processStart};
}

timespec latestWriteTime(const timespec& fileTime)
{
    if (fileTime.tv_nsec != 0) {
        return fileTime;
    }
    // Strictly within the second (or two) the write was stamped with.
    const std::chrono::nanoseconds cutOff = fileTime.tv_sec % 2 == 0 ? 2s : 1s;
    return internals::shifted(fileTime, cutOff - 1ns);
}

ThisProcess thisProcess()
{
    return {::getpid(), thisProcessStart()};
}

bool isOlderThan(const std::optional<timespec>& made, const std::optional<timespec>& started)
{
    if (!made || !started) {
        return false;
    }
    return internals::isBefore(internals::shifted(*made, fileTimeLag), *started);
}

bool isLeftBehind(pid_t process, const std::string& program, const std::optional<timespec>& made,
    const ThisProcess& self, const ProcessQueries& queries)
{
    if (process == self.process) {
        return isOlderThan(made, self.started);
    }
    const ProcessState state = queries.state(process, program);
    if (state == ProcessState::Gone || state == ProcessState::Zombie || state == ProcessState::RunsAnotherProgram) {
        return true;
    }
    // A process that started after the lock was made did not write it, even where its program is
    // hidden.
    return isOlderThan(made, queries.started(process));
}

} // namespace zel::lock_writers
