#pragma once

// Named mutexes of the user's session. A mutex is a file in the private runtime folder named after
// the mutex (without a "Local\" prefix) that its holder keeps open and locked: an exclusive flock,
// and an open-file-description write lock on the same descriptor so that others can ask whether it
// is held without taking it; where flock follows the rules of POSIX locks (NFS emulates it with
// the process's own byte-range locks, which that lock is in conflict with), that lock alone. The
// locks go when the holder closes the descriptor or exits. Nobody waits on a mutex: holding it is
// the mark.

#include <string>

namespace platform::named_mutex {

struct CreateAnswer {
    // The open, locked descriptor that holds the mutex; -1 when it was not taken.
    int descriptor = -1;
    // errno of the failing step; 0 when taken or when it already exists.
    int error = 0;
    // Another descriptor holds it.
    bool alreadyExists = false;
    // Something that is not a regular file (a named pipe, a socket, a device, a link) is in the
    // place of the mutex's file; it was not opened.
    bool placeTaken = false;
};

// Takes the mutex without waiting, also where a named pipe is in its place. A name that cannot be
// a file name in the runtime folder (empty, ".", "..", or holding a separator) answers EINVAL. The
// caller closes the descriptor to give the mutex back.
[[nodiscard]] CreateAnswer createNamedMutex(const std::string& name);

// Whether some descriptor holds the mutex; asks without taking it, so a concurrent createNamedMutex
// is never disturbed. A mutex file that cannot be opened counts as absent, and so does anything
// that is not a regular file in its place, which is never opened. Never throws.
[[nodiscard]] bool namedMutexExists(const std::string& name) noexcept;

// The file that stands for the mutex, or empty for a name that cannot be one. Throws as
// runtimeFolder.
[[nodiscard]] std::string mutexFilePath(const std::string& name);

} // namespace platform::named_mutex
