#include "zel/lock_writers/LockWriters.h"

#include "zel/lock_writers/ProcessStarts.h"

#include <unistd.h>

namespace zel::lock_writers {
namespace {

// Above the tick of a coarse clock (4 ms at 250 ticks a second, 10 ms at 100).
constexpr long fileTimeLagNanoseconds = 20'000'000;

} // namespace

ProcessQueries systemQueries()
{
    return {processState, processStart};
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
    timespec withLag{made->tv_sec, made->tv_nsec + fileTimeLagNanoseconds};
    if (withLag.tv_nsec >= 1'000'000'000) {
        withLag.tv_nsec -= 1'000'000'000;
        ++withLag.tv_sec;
    }
    return isEarlier(withLag, *started);
}

bool isLeftBehind(pid_t process, const std::string& program, const std::optional<timespec>& made,
    const ThisProcess& self, const ProcessQueries& queries)
{
    if (process == self.process) {
        return isOlderThan(made, self.started);
    }
    const ProcessState state = queries.state(process, program);
    switch (state) {
    case ProcessState::Gone:
    case ProcessState::Zombie:
        return true;
    case ProcessState::Hidden:
        return false;
    case ProcessState::RunsTheProgram:
    case ProcessState::RunsAnotherProgram:
        break;
    }
    return state == ProcessState::RunsAnotherProgram || isOlderThan(made, queries.started(process));
}

} // namespace zel::lock_writers
