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
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            return {.alreadyExists = true};
        }
        return {.error = error};
    }
    // Only the flock holder ever sets this lock, so it cannot conflict; it is what others query.
    struct flock range = wholeFile(F_WRLCK);
    if (::fcntl(descriptor, F_OFD_SETLK, &range) != 0) {
        return {.error = closeKeepingErrno(descriptor, errno)};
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
