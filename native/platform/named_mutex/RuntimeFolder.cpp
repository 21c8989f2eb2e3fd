/*
 * Chooses a per-user folder from the environment or the effective user id, then makes sure it
 * exists, is a real folder, belongs to that user and is closed to others. Choosing the path
 * touches no disk; each failure of the later steps becomes a std::system_error.
 */
#include "platform/named_mutex/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::named_mutex {

namespace {

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

std::string runtimeFolderPath() noexcept
{
    try {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime != nullptr && runtime[0] == '/') {
            return std::string(runtime) + "/zel";
        }
        return "/tmp/zel-" + std::to_string(::geteuid());
    } catch (...) {
        // Building the string can run out of memory; runtimeFolder then gets an empty path, on
        // which mkdir fails with ENOENT.
        return {};
    }
}

std::string runtimeFolder()
{
    const std::string path = runtimeFolderPath();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(errno, "cannot create the runtime folder " + path);
    }
    // Another user may have put something in our place first (/tmp is shared): only a real folder
    // of our own is used.
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        fail(errno, "cannot inspect the runtime folder " + path);
    }
    if (!S_ISDIR(status.st_mode)) {
        fail(ENOTDIR, "the runtime folder " + path + " is not a folder");
    }
    if (status.st_uid != ::geteuid()) {
        fail(EPERM, "the runtime folder " + path + " belongs to another user");
    }
    // Comes after the owner check. An existing 0755 folder has 055 left under the mask and is set
    // to 0700.
    if ((status.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        fail(errno, "cannot make the runtime folder " + path + " private");
    }
    return path;
}

} // namespace platform::named_mutex
