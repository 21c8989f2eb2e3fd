/*
 * Checks by lstat, open and fstat; a descriptor is handed out only once fstat has shown a regular
 * file, and is closed on the other ways out.
 */
#include "zel/file_system/RegularFileOpening.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {

RegularFileOpening openRegularFile(const std::string& path, int flags) noexcept
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return {.placeTaken = true};
    }
    // O_NOFOLLOW and O_NONBLOCK cover a link or pipe that arrives after the lstat.
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        return {.error = errno};
    }
    if (::fstat(descriptor, &status) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        return {.error = error};
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return {.placeTaken = true};
    }
    return {.descriptor = descriptor};
}

} // namespace zel::file_system
