#pragma once

// How a process named by a lock file stands, as far as this system shows it to this user.

#include <string>

#include <sys/types.h>

namespace zel::lock_writers {

enum class ProcessState {
    Gone,
    // Ended, and not yet reaped by its parent: it runs nothing any more.
    Zombie,
    // Runs the program named: by its program's link, or where that is hidden (another user's
    // process), by the first word of its command line.
    RunsTheProgram,
    RunsAnotherProgram,
    // It exists, and the system shows nothing of it that tells (an empty /proc, another user's
    // process under hidepid): nothing may be judged of it.
    Hidden,
};

[[nodiscard]] ProcessState processState(pid_t process, const std::string& program);

// The file name of a program's path, without the mark of a program whose file was replaced or
// removed since it started.
[[nodiscard]] std::string programFileName(std::string path);

// The path of the program the process runs: its program's link, or where that is hidden, the
// first word of its command line; empty where neither shows.
[[nodiscard]] std::string programOf(pid_t process);

} // namespace zel::lock_writers
