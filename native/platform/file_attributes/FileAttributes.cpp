/*
 * Maps permission bits to attribute bits with stat and back with chmod. Callers reach the
 * implementation through one accessor, which prefers the file-wide replacement pointer over a
 * function-local static. The guard object swaps that pointer and later restores what it found, so
 * nested guards must end in reverse order.
 */
#include "platform/file_attributes/FileAttributes.h"

#include <cerrno>

#include <sys/stat.h>

namespace platform::file_attributes {
namespace {

const FileAttributeSystem* replacement = nullptr;

constexpr mode_t allWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

} // namespace

AttributeAnswer SystemFileAttributes::attributes(const std::string& path) const
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        return {0, errno};
    }
    std::uint32_t bits = 0;
    if ((status.st_mode & S_IWUSR) == 0) {
        bits |= FILE_ATTRIBUTE_READONLY;
    }
    if (S_ISDIR(status.st_mode)) {
        bits |= FILE_ATTRIBUTE_DIRECTORY;
    }
    return {bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits, 0};
}

int SystemFileAttributes::setAttributes(const std::string& path, std::uint32_t attributes) const
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        return errno;
    }
    // The mask keeps the set-id and sticky bits in the value given to chmod. Mode 0664 made
    // read-only becomes 0444; clearing read-only on 0444 gives 0644.
    const mode_t permissions = status.st_mode & 07777;
    const mode_t wanted
        = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (permissions & ~allWriteBits) : (permissions | S_IWUSR);
    // Without a change chmod is not called, so a file of another owner gives no EPERM here.
    if (wanted == permissions) {
        return 0;
    }
    return ::chmod(path.c_str(), wanted) == 0 ? 0 : errno;
}

const FileAttributeSystem& fileAttributeSystem()
{
    static const SystemFileAttributes system;
    return replacement != nullptr ? *replacement : system;
}

ReplacedFileAttributeSystem::ReplacedFileAttributeSystem(const FileAttributeSystem& replacementSystem)
    : m_previous(replacement)
{
    replacement = &replacementSystem;
}

ReplacedFileAttributeSystem::~ReplacedFileAttributeSystem()
{
    replacement = m_previous;
}

} // namespace platform::file_attributes
