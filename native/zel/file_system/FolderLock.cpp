/*
 * Takes a folder's lock by flock on the folder itself or, where that fails with EBADF, by a write
 * lock on a file inside it. Both ways poll through the same bounded wait and end in
 * keptOnlyWhenTaken. A descriptor is therefore returned only while it holds the lock.
 */
#include "zel/file_system/FolderLock.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/internals/LockTaking.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

// The folder's lock file, open for writing: never a FIFO or a link in its place, which a plain
// open would wait on or follow.
int openLockFile(int folder)
{
    const int file = ::openat(folder, folderLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat status { };
    // O_NONBLOCK only keeps the open from waiting: a FIFO can still open successfully, so the type
    // is checked on the open descriptor.
    if (file >= 0 && (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(file);
        errno = EINVAL;
        return -1;
    }
    return file;
}

FolderLock keptOnlyWhenTaken(int descriptor, FlockWait taking)
{
    if (taking == FlockWait::Taken) {
        return {descriptor, taking};
    }
    // The close may change errno, which callers read after Refused, so it is saved first.
    const int refusal = errno;
    ::close(descriptor);
    errno = refusal;
    return {-1, taking};
}

} // namespace

FolderLock lockFolderWithin(int folder, const LockWait& wait, fundamentals::SteadyClock::time_point deadline,
    std::chrono::milliseconds poll) noexcept
{
    if (folder < 0) {
        return {};
    }
    const FlockWait taking = lockExclusivelyWithin(folder, wait, deadline, poll);
    if (taking != FlockWait::Refused || errno != EBADF) {
        return keptOnlyWhenTaken(folder, taking);
    }
    const Descriptor opened(folder);
    const int file = openLockFile(folder);
    if (file < 0) {
        return {};
    }
    return keptOnlyWhenTaken(file, internals::lockWithin(wait, deadline, poll, [file] {
        // F_OFD_SETLK demands a zero l_pid, which the zeroed range provides.
        struct flock range = internals::wholeFile(F_WRLCK);
        return ::fcntl(file, F_OFD_SETLK, &range);
    }));
}

} // namespace zel::file_system
