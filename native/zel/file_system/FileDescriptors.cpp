/*
 * Loops over read and write until the asked number of bytes is through, and builds on that a read
 * to the end of a file. The transfers hand back errno values instead of throwing, while
 * syncFolderOf drops its failures. As readToEnd goes through readFully, a short block can only
 * mean the end or an error.
 */
#include "zel/file_system/FileDescriptors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace zel::file_system {

DescriptorRead readFully(int descriptor, void* target, std::size_t size) noexcept
{
    auto* bytes = static_cast<char*>(target);
    DescriptorRead result;
    while (result.count < size) {
        const ssize_t count = ::read(descriptor, bytes + result.count, size - result.count);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            return result;
        }
        if (count == 0) {
            return result;
        }
        result.count += static_cast<std::size_t>(count);
    }
    return result;
}

int writeFully(int descriptor, const void* source, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const char*>(source);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(descriptor, bytes + written, size - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            // Nothing taken and no error: trying again would loop for ever.
            return EIO;
        }
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

int readToEnd(int descriptor, std::string& text, std::size_t limit)
{
    std::array<char, 8192> buffer{};
    // The limit is looked at between blocks, so text can pass it by up to 8192 bytes: with a limit
    // of 10000 and an empty text, a long file stops at 16384.
    while (text.size() <= limit) {
        const DescriptorRead read = readFully(descriptor, buffer.data(), buffer.size());
        // Appended before the error is looked at, so bytes that came ahead of a failure are kept.
        text.append(buffer.data(), read.count);
        if (read.error != 0 || read.count < buffer.size()) {
            return read.error;
        }
    }
    return 0;
}

void syncFolderOf(const std::string& path)
{
    // "/a" has its separator at 0, and the minimum length of 1 keeps "/" instead of an empty name;
    // "/x/y" gives "/x" and a bare "a" gives ".".
    const auto separator = path.rfind('/');
    const std::string folder
        = separator == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(separator, 1));
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() >= 0) {
        (void)::fsync(descriptor.get());
    }
}

} // namespace zel::file_system
