#pragma once

// A folder's lock between processes, as the writers of the files in it take turns: an exclusive
// flock on the folder itself. Where flock follows the rules of POSIX locks (Linux's NFS client
// emulates it with whole-file byte-range locks), a folder, never open for writing, takes no
// exclusive lock (EBADF): there, the lock is an open-file-description write lock on a file in the
// folder, folderLockFileName, made by the first taker and never removed, so that every taker of
// every process, on this machine or another, meets on the same file. That lock is the open
// description's own: a close of another descriptor of the file, which gives back every POSIX lock
// of the process (a copy of the folder, say), leaves it held.

#include "zel/file_system/LockWait.h"

namespace zel::file_system {

inline constexpr const char* folderLockFileName = ".zel-folder-lock";

struct FolderLock {
    // While taken, the open descriptor that holds the lock, closed to give it back; otherwise -1.
    int descriptor = -1;
    // Refused (errno tells) where the folder could not be opened (a folder descriptor of -1), where
    // its file system takes no such lock, or where the lock's file cannot be opened for writing.
    FlockWait taking = FlockWait::Refused;
};

// Takes the lock of the folder open at the descriptor, which it owns from the call on, trying
// again every poll on the wait's clock while another holds it, until the deadline. Never throws.
[[nodiscard]] FolderLock lockFolderWithin(int folder, const LockWait& wait,
    fundamentals::SteadyClock::time_point deadline, std::chrono::milliseconds poll) noexcept;

} // namespace zel::file_system
