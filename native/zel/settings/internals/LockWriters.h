#pragma once

// Who a settings lock file names as its writer, in the lines Qt's QLockFile fills it with, and
// whether that writer is gone: the judgement of a lock that nobody holds locked.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zel::settings::internals {

// The writer's process id, its program's file name, its host's name, then the ids of its machine
// and of its boot (the last two empty where the lock has no such lines).
struct NamedWriter {
    pid_t process = 0;
    std::string program;
    std::string host;
    std::string machine;
    std::string boot;
};

// Whether the text is a process id in decimal, as /proc names its processes and a lock its writer.
[[nodiscard]] bool isProcessId(std::string_view text);

// The writer a lock's text names; none where the text is not Qt's lines (an empty lock among
// them).
[[nodiscard]] std::optional<NamedWriter> namedWriter(std::string_view text);

// The lines Qt fills a lock with for this process, ending in a newline.
[[nodiscard]] std::string lockLinesOfThisProcess();

// What this machine and this process are, as a judge of a lock sees them.
struct Here {
    std::string host;
    std::string machine;
    std::string boot;
    pid_t process = 0;
    // When this process started, on the clock file times are taken on.
    timespec started{};
};

[[nodiscard]] Here here();

// How a process named by a lock stands on this machine.
enum class ProcessState {
    Gone,
    // Ended, and not yet reaped by its parent: it runs nothing any more.
    Zombie,
    // Runs the program named (or one whose name this process may not see: another user's).
    RunsTheProgram,
    RunsAnotherProgram,
};

[[nodiscard]] ProcessState processState(pid_t process, const std::string& program);

// Whether a lock that nobody holds locked, made at the time given, was left by a writer that is
// gone: one of this machine (by its host line, and its machine line where it has one) that wrote
// it in another boot, or whose process is gone, a zombie or runs another program; or this very
// process, where the lock is older than it (an earlier process had the same id, as every process
// of a process-id namespace of its own may). A lock of another machine is never judged gone:
// nothing here tells.
[[nodiscard]] bool isGone(const NamedWriter& writer, const timespec& made, const Here& here,
    ProcessState (*stateOf)(pid_t, const std::string&) = processState);

} // namespace zel::settings::internals
