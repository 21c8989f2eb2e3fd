#include "platform/named_mutex/NamedMutex.h"

#include "platform/named_mutex/RuntimeFolder.h"
#include "zel/file_system/RegularFileOpening.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::named_mutex {

namespace {

constexpr std::string_view sessionPrefix = "Local\\";

std::string fileNameOf(const std::string& name)
{
    std::string_view rest = name;
    if (rest.starts_with(sessionPrefix)) {
        rest.remove_prefix(sessionPrefix.size());
    }
    if (rest.empty() || rest == "." || rest == ".." || rest.find_first_of("/\\") != std::string_view::npos
        || rest.find('\0') != std::string_view::npos) {
        return {};
    }
    return std::string(rest);
}

// The whole file, from offset 0 to its end, whatever its size.
struct flock wholeFile(short type)
{
    struct flock range { };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

int closeKeepingErrno(int descriptor, int error)
{
    ::close(descriptor);
    return error;
}

// Closes the descriptor of a refused take: one that another holds already exists.
CreateAnswer refused(int descriptor, int error)
{
    ::close(descriptor);
    if (error == EWOULDBLOCK || error == EAGAIN || error == EACCES) {
        return {.alreadyExists = true};
    }
    return {.error = error};
}

// Whether no other process or open description holds a lock on the file that a write lock would
// meet: only this process's own POSIX locks, which such a look passes over, are on it.
bool isOnlyThisProcesssLock(int descriptor)
{
    struct flock range = wholeFile(F_WRLCK);
    return ::fcntl(descriptor, F_GETLK, &range) == 0 && range.l_type == F_UNLCK;
}

} // namespace

std::string mutexFilePath(const std::string& name)
{
    const std::string fileName = fileNameOf(name);
    if (fileName.empty()) {
        return {};
    }
    return runtimeFolder() + "/" + fileName;
}

CreateAnswer createNamedMutex(const std::string& name)
{
    std::string path;
    try {
        path = mutexFilePath(name);
    } catch (const std::system_error& error) {
        return {.error = error.code().value()};
    }
    if (path.empty()) {
        return {.error = EINVAL};
    }
    const zel::file_system::RegularFileOpening opened = zel::file_system::openRegularFile(path, O_RDWR | O_CREAT);
    if (opened.descriptor < 0) {
        return {.error = opened.error, .placeTaken = opened.placeTaken};
    }
    const int descriptor = opened.descriptor;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return refused(descriptor, errno);
    }
    // Where flock is the kernel's own, only the flock holder ever sets this lock, so it cannot
    // conflict; it is what others query.
    struct flock range = wholeFile(F_WRLCK);
    if (::fcntl(descriptor, F_OFD_SETLK, &range) == 0) {
        return {.descriptor = descriptor};
    }
    if ((errno != EAGAIN && errno != EACCES) || !isOnlyThisProcesssLock(descriptor)) {
        return {.error = closeKeepingErrno(descriptor, errno)};
    }
    // Where flock follows the rules of POSIX locks (NFS), the flock is this process's own whole-file
    // lock, which the description's lock is in conflict with. That lock alone is the mark there: it
    // conflicts with every other taker's flock and lock, also in this process, and no close of another
    // descriptor of the process gives it back.
    (void)::flock(descriptor, LOCK_UN);
    if (::fcntl(descriptor, F_OFD_SETLK, &range) != 0) {
        return refused(descriptor, errno);
    }
    return {.descriptor = descriptor};
}

bool namedMutexExists(const std::string& name) noexcept
{
    try {
        const std::string path = mutexFilePath(name);
        if (path.empty()) {
            return false;
        }
        const int descriptor = zel::file_system::openRegularFile(path, O_RDONLY).descriptor;
        if (descriptor < 0) {
            return false;
        }
        struct flock range = wholeFile(F_WRLCK);
        const bool held = ::fcntl(descriptor, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
        ::close(descriptor);
        return held;
    } catch (...) {
        return false;
    }
}

} // namespace platform::named_mutex
