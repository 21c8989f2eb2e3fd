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
    // Runs another program, or none of its own (a thread of the system's kernel).
    RunsAnotherProgram,
    // It exists, and the system shows nothing of it that tells (an empty /proc, another user's
    // process under hidepid): nothing may be judged of its program.
    Hidden,
};

// How a kind of lock names its writer's program, and so which running program is that one.
enum class ProgramMatch {
    // The program's file name, as the settings' locks write it: the same file name, case and all.
    SameFileName,
    // The executable's name, as the single-instance lock files are named after it: the program's
    // path ends with it, ignoring case, as executables' names are matched on the system the
    // programs were designed for.
    PathEndIgnoringCase,
};

// Whether a process whose program is at the path (as /proc shows it, a replaced program's mark
// and all) runs the program named: the one answer of every judge of a lock.
[[nodiscard]] bool runsProgram(const std::string& path, const std::string& program, ProgramMatch match);

// How the process stands beside the program, named as the match says (by its file name, as the
// settings' locks name it, where no match is given). Never throws.
[[nodiscard]] ProcessState processState(
    pid_t process, const std::string& program, ProgramMatch match = ProgramMatch::SameFileName);

// The file name of a program's path, without the mark of a program whose file was replaced or
// removed since it started.
[[nodiscard]] std::string programFileName(std::string path);

// The path of the program the process runs: its program's link, or where that is hidden, the
// first word of its command line; empty where neither shows (a thread of the kernel runs none).
// Never throws.
[[nodiscard]] std::string programOf(pid_t process);

} // namespace zel::lock_writers
