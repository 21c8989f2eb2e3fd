#include "zel/settings/LockFile.h"

#include "zel/settings/internals/LockWriters.h"

#include <cerrno>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

LockFile::Taking inTheWay(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return LockFile::Taking::NotAFile;
    }
    return LockFile::Taking::Held;
}

} // namespace

LockFile::LockFile(std::string path) noexcept
    : m_path(std::move(path))
    , m_lock(::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))
{
    if (m_lock.get() < 0) {
        m_taking = errno == EEXIST ? inTheWay(m_path) : Taking::Failed;
        return;
    }
    try {
        // Locked before it is filled, as Qt's are: no judge finds it filled and unlocked while it is held.
        // Open for writing, which an exclusive flock needs where it follows the rules of POSIX locks.
        (void)::flock(m_lock.get(), LOCK_EX | LOCK_NB);
        const std::string lines = internals::lockLinesOfThisProcess();
        if (file_system::writeFully(m_lock.get(), lines.data(), lines.size()) == 0) {
            m_taking = Taking::Taken;
            return;
        }
    } catch (const std::exception&) {
    }
    ::unlink(m_path.c_str());
}

LockFile::~LockFile()
{
    if (taken()) {
        ::unlink(m_path.c_str());
    }
}

} // namespace zel::settings
