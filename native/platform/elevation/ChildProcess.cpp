#include "platform/elevation/ChildProcess.h"

#include "zel/error_handling/AlternateSignalStack.h"

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

namespace platform::elevation {

namespace {

ExitStatus toExitStatus(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED) {
        return ExitStatus{false, info.si_status};
    }
    return ExitStatus{true, info.si_status};
}

// Waits for the end of the child without reaping it (the id stays reserved until it is reaped).
// Answers nothing when asked not to block and the child still runs.
std::optional<ExitStatus> observeEnd(pid_t pid, bool block)
{
    for (;;) {
        siginfo_t info{};
        const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, options) == 0) {
            if (info.si_pid == 0) {
                return std::nullopt;
            }
            return toExitStatus(info);
        }
        if (errno != EINTR) {
            throw WaitError(errno, std::generic_category(), "Waiting for the child process failed");
        }
    }
}

void reapBlocking(pid_t pid) noexcept
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

struct ChildProcess::State {
    explicit State(pid_t childPid)
        : pid(childPid)
    {
    }

    ~State()
    {
        const std::lock_guard lock(mutex);
        if (reaped) {
            return;
        }
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) != 0) {
            return; // reaped now, or not ours to reap
        }
        // Still running: a detached reaper collects it when it ends.
        try {
            std::thread(zel::error_handling::withAlternateSignalStack([childPid = pid] {
                reapBlocking(childPid);
            })).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the child stays unreaped; nothing else can be done here.
        }
    }

    const pid_t pid;
    std::mutex mutex; // guards reaped and status; held only for non-blocking calls
    bool reaped = false;
    ExitStatus status;
};

ChildProcess::ChildProcess(pid_t pid)
    : m_state(std::make_shared<State>(pid))
{
}

pid_t ChildProcess::pid() const noexcept
{
    return m_state ? m_state->pid : 0;
}

ExitStatus ChildProcess::wait() const
{
    if (!m_state) {
        throw std::logic_error("No child process is held.");
    }
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->reaped) {
            return m_state->status;
        }
    }
    // The blocking part runs without the lock, so that kill can reach the child meanwhile.
    const ExitStatus status = *observeEnd(m_state->pid, true);
    const std::lock_guard lock(m_state->mutex);
    if (!m_state->reaped) {
        int raw = 0;
        while (::waitpid(m_state->pid, &raw, 0) < 0) {
            if (errno != EINTR) {
                throw WaitError(errno, std::generic_category(), "Reaping the child process failed");
            }
        }
        m_state->reaped = true;
        m_state->status = status;
    }
    return m_state->status;
}

std::optional<ExitStatus> ChildProcess::poll() const
{
    if (!m_state) {
        throw std::logic_error("No child process is held.");
    }
    const std::lock_guard lock(m_state->mutex);
    if (m_state->reaped) {
        return m_state->status;
    }
    return observeEnd(m_state->pid, false);
}

bool ChildProcess::kill(int signalNumber) const
{
    if (!m_state) {
        return false;
    }
    const std::lock_guard lock(m_state->mutex);
    if (m_state->reaped) {
        return false;
    }
    if (::kill(m_state->pid, signalNumber) != 0) {
        throw std::system_error(errno, std::generic_category(), "Sending the signal failed");
    }
    return true;
}

} // namespace platform::elevation
