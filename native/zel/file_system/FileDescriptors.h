#pragma once

// Whole reads and writes on a POSIX file descriptor: each call is retried after an interruption
// and continued after a short transfer, so that callers see only the end of the file or an error.
// And the owner of a descriptor, which closes it.

#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>

#include <unistd.h>

namespace zel::file_system {

// An open descriptor (or a negative number for none), closed with the object.
class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept
        : m_descriptor(descriptor)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }

    [[nodiscard]] int get() const noexcept { return m_descriptor; }

    // 0 or errno of the close.
    int close() noexcept
    {
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result == 0 ? 0 : errno;
    }

    // Makes what was written last on the disk, then closes: 0, or the errno of the failed sync
    // (the descriptor then closes with the object) or close.
    int syncAndClose() noexcept { return ::fsync(m_descriptor) != 0 ? errno : close(); }

private:
    int m_descriptor;
};

// What a read ended with: the bytes read, and 0 or the errno of the failed read.
struct DescriptorRead {
    std::size_t count = 0;
    int error = 0;
};

// Reads until size bytes are in or the end of the file comes: a count short of the size without an
// error means the end came first.
[[nodiscard]] DescriptorRead readFully(int descriptor, void* target, std::size_t size) noexcept;

// Writes every byte. 0, or the errno of the failed write (EIO for a write that takes nothing).
[[nodiscard]] int writeFully(int descriptor, const void* source, std::size_t size) noexcept;

// Appends the rest of the file to text until its end, or until text holds more than limit bytes:
// a text longer than the limit tells the caller that the file is. 0, or the errno of the failed
// read (text then keeps what came before).
[[nodiscard]] int readToEnd(
    int descriptor, std::string& text, std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// Makes the entry of a file just named or renamed last in its folder: syncs the folder that holds
// the path, as far as the folder can say (some file systems cannot sync one).
void syncFolderOf(const std::string& path);

} // namespace zel::file_system
