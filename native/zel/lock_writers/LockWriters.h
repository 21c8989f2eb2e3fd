#pragma once

// Whether a lock file that names its writer's process was left by a writer that is gone: the one
// judgement of the programs' lock files (the settings' locks, the single-instance lock files), each
// kind of which tells its writer's program its own way.

#include "zel/lock_writers/ProcessStates.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

namespace zel::lock_writers {

// What a judge asks of the process a lock names.
struct ProcessQueries {
    // How it stands, beside the program the lock names.
    std::function<ProcessState(pid_t, const std::string&)> state;
    // When it started; none where unknown.
    std::function<std::optional<timespec>(pid_t)> started;
};

// Whose processes may have written a kind of lock.
enum class LockOwners {
    // Any user's, as another user's program may share a settings file: a process of which the
    // system shows nothing keeps its lock.
    AnyUser,
    // This user's alone, as a lock in the user's own data folder: a process that this user can
    // neither see nor signal (another user's under a /proc mounted with hidepid, process 1, a thread
    // of the kernel) did not write it and runs none of this user's programs.
    ThisUser,
};

// The queries of this system, processState and processStart, for a lock that names its program as
// the match says and is written by the owners given.
[[nodiscard]] ProcessQueries systemQueries(
    ProgramMatch match = ProgramMatch::SameFileName, LockOwners owners = LockOwners::AnyUser);

// This process, as a judge sees it.
struct ThisProcess {
    pid_t process = 0;
    // None where unknown: no lock is then older than it.
    std::optional<timespec> started;
};

[[nodiscard]] ThisProcess thisProcess();

// The latest time at which a file whose time reads as given may have been written: a file system
// that keeps whole seconds (ext3, ext4 with 128-byte inodes, some file servers) or FAT's two seconds
// cuts the rest off the time of the write. A time on a whole second is taken for one of those (a
// finer file system stamps one once in a billion writes), on an even one for FAT's.
[[nodiscard]] timespec latestWriteTime(const timespec& fileTime);

// Whether a lock made at the time given (none where unknown; for a file, its latestWriteTime) is
// older than a process started then. A file's time lags the clock by up to a tick of the system (a
// coarse clock stamps it), so only a lock made a little before the start counts: one that a process
// wrote at once is its own.
[[nodiscard]] bool isOlderThan(const std::optional<timespec>& made, const std::optional<timespec>& started);

// Whether the lock, made at the time given and naming the process and program, is no longer its
// writer's. Where it names this process, it is an earlier process's of the same id when it is older
// than this one (every first process of a process-id namespace of its own has the same id), else
// this process's own. Otherwise it is left behind when the process is gone or a zombie, started
// after the lock was made (its id was handed on, whatever it runs now), or runs another program (a
// thread of the kernel runs none); a process of which the system shows nothing else keeps its lock.
// Throws what the queries throw.
[[nodiscard]] bool isLeftBehind(pid_t process, const std::string& program, const std::optional<timespec>& made,
    const ThisProcess& self, const ProcessQueries& queries);

} // namespace zel::lock_writers
