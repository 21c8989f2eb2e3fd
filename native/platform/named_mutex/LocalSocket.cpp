/*
 * Finds out whether a local socket can be made at a path by binding one there and removing it
 * again. Length and occupant are checked first, so their more exact errors come before whatever
 * bind would answer.
 */
#include "platform/named_mutex/LocalSocket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::named_mutex {

int localSocketPlaceTaken(const std::string& path) noexcept
{
    struct stat status { };
    // A failing lstat also counts as a free place; localSocketRefusal then gets the real error
    // from bind.
    if (::lstat(path.c_str(), &status) != 0 || S_ISSOCK(status.st_mode)) {
        return 0;
    }
    return S_ISDIR(status.st_mode) ? EISDIR : EEXIST;
}

int localSocketRefusal(const std::string& path) noexcept
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name is kept with its terminating zero.
    if (path.size() >= sizeof(address.sun_path)) {
        return ENAMETOOLONG;
    }
    if (const int taken = localSocketPlaceTaken(path)) {
        return taken;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return errno;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int refusal = 0;
    // A socket file already there makes bind fail with EADDRINUSE, and the unlink is skipped, so
    // only the file made here is removed.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        refusal = errno;
    } else {
        ::unlink(path.c_str());
    }
    ::close(descriptor);
    return refusal;
}

} // namespace platform::named_mutex
