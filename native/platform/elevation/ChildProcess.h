#pragma once

#include <memory>
#include <optional>
#include <system_error>

#include <sys/types.h>

namespace platform::elevation {

// How a child ended: its exit status, or the signal that ended it.
struct ExitStatus {
    bool signalled = false;
    // The exit status (0..255) when not signalled, else the signal number.
    int value = 0;

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Waiting on a child failed (for example because something else reaped it).
class WaitError : public std::system_error {
public:
    using std::system_error::system_error;
};

// A started child process of this process. Copies share one child; the child is reaped exactly
// once: by wait, or, when the last copy goes while it still runs, by a background reaper, so no
// child is ever left as a zombie. Waiting and killing go through the handle, never through a bare
// id that might have been reused. Any thread may use any copy.
class ChildProcess {
public:
    // A handle that holds no child.
    ChildProcess() = default;
    // Takes over the child with this id; it must be a child of this process, not reaped yet.
    explicit ChildProcess(pid_t pid);

    [[nodiscard]] bool holdsChild() const noexcept { return static_cast<bool>(m_state); }
    // 0 when no child is held.
    [[nodiscard]] pid_t pid() const noexcept;

    // Blocks until the child has ended, reaps it and answers how it ended; later calls answer the
    // same at once. Throws WaitError when the wait fails, std::logic_error without a child.
    ExitStatus wait() const;
    // How the child ended, or nothing while it still runs. Does not reap. Throws as wait.
    [[nodiscard]] std::optional<ExitStatus> poll() const;
    // Sends the signal unless the child has already been reaped; answers whether it was sent.
    // Throws std::system_error when the system refuses (EPERM for a child that runs as root).
    bool kill(int signalNumber) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform::elevation
