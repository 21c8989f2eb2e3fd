/*
 * Gives bounds-checked random access to an image, either in memory or in an open file. The public
 * read checks the range against size() once and then hands over to the source's own readChecked,
 * which relies on that check. A file source records its opening error instead of throwing, so its
 * owner asks for the error before reading.
 */
#include "platform/pe_version/ImageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::pe_version::internals {

int ImageSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    const std::uint64_t total = size();
    // Subtracting after the first comparison avoids the overflow that offset plus length could
    // have. With a total of 100 and offset 90, 10 bytes pass and 11 are refused.
    if (offset > total || out.size() > total - offset) {
        return ENOEXEC;
    }
    return readChecked(offset, out);
}

int MemorySource::readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return 0;
}

FileSource::FileSource(const std::string& path)
{
    // Non-blocking, so that a named pipe in place of the file cannot hang the open.
    m_descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_descriptor < 0) {
        m_error = errno;
        return;
    }
    struct stat status { };
    // On each failure here the descriptor stays open until the destructor, and the size stays 0,
    // so a non-empty read answers ENOEXEC.
    if (::fstat(m_descriptor, &status) != 0) {
        m_error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        m_error = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        m_error = EINVAL;
    } else {
        m_size = static_cast<std::uint64_t>(status.st_size);
    }
}

FileSource::~FileSource()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

int FileSource::readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may deliver less than asked, so each round continues behind the bytes already
        // done.
        const ssize_t count
            = ::pread(m_descriptor, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            // The file became shorter since it was opened.
            return ENOEXEC;
        }
        done += static_cast<std::size_t>(count);
    }
    return 0;
}

} // namespace platform::pe_version::internals
