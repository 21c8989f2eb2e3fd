#include "zel/settings/DeadWriterLocks.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/logging/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QLockFile>

#include <cctype>
#include <exception>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

// A removal lock of a killed remover is itself in the way of the removal it guards; Qt nests them
// the same way. Beyond a few levels nothing real is left.
constexpr int deepestRemovalLock = 3;

// A folder listing, closed with the object.
class Listing {
public:
    explicit Listing(const std::string& folder)
        : m_folder(::opendir(folder.c_str()))
    {
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing()
    {
        if (m_folder != nullptr) {
            ::closedir(m_folder);
        }
    }
    [[nodiscard]] DIR* get() const noexcept { return m_folder; }

private:
    DIR* m_folder;
};

std::optional<struct stat> emptyRegularFile(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0) {
        return std::nullopt;
    }
    return status;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool isNumber(const char* name)
{
    for (const char* character = name; *character != '\0'; ++character) {
        if (std::isdigit(static_cast<unsigned char>(*character)) == 0) {
            return false;
        }
    }
    return *name != '\0';
}

// Whether one of the process's descriptors names the file: their link texts end in its name.
bool holdsOpen(const std::string& process, const std::string& name, const struct stat& file)
{
    const std::string descriptors = "/proc/" + process + "/fd";
    const Listing listing(descriptors);
    if (listing.get() == nullptr) {
        // Gone, or another user's, whose processes do not write this user's settings.
        return false;
    }
    const std::string ending = '/' + name;
    std::string target(4096, '\0');
    while (const dirent* entry = ::readdir(listing.get())) {
        const ssize_t length = ::readlinkat(::dirfd(listing.get()), entry->d_name, target.data(), target.size() - 1);
        if (length <= 0 || !std::string_view(target.data(), static_cast<std::size_t>(length)).ends_with(ending)) {
            continue;
        }
        struct stat opened { };
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &opened, 0) == 0 && sameFile(opened, file)) {
            return true;
        }
    }
    return false;
}

// Whether a process on this machine has the file open. A writer is between making its lock and
// locking it for one system call, and holds it open from the first.
bool openedAnywhere(const std::string& path, const struct stat& file)
{
    const Listing processes("/proc");
    if (processes.get() == nullptr) {
        return true;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    while (const dirent* entry = ::readdir(processes.get())) {
        if (isNumber(entry->d_name) && holdsOpen(entry->d_name, name, file)) {
            return true;
        }
    }
    return false;
}

// Removes the file if it is still the empty lock judged, open nowhere and locked by nobody.
bool removeIfNobodysEmptyLock(const std::string& path)
{
    const auto judged = emptyRegularFile(path);
    if (!judged || openedAnywhere(path, *judged)) {
        return false;
    }
    const file_system::Descriptor lock(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened { };
    // Qt's writer holds an exclusive flock on its lock for as long as it keeps it.
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(lock.get(), &opened) != 0
        || !sameFile(opened, *judged) || opened.st_size != 0) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

void removeEmptyDeadLock(const std::string& path, int depth)
{
    if (!emptyRegularFile(path)) {
        return;
    }
    const std::string removal = path + ".rmlock";
    if (depth < deepestRemovalLock) {
        removeEmptyDeadLock(removal, depth + 1);
    }
    QLockFile guard(QFile::decodeName(removal.c_str()));
    if (!guard.tryLock(0)) {
        // Another remover is at it.
        return;
    }
    if (removeIfNobodysEmptyLock(path)) {
        logging::logInformation("Removed the lock '{}' that a writer of the settings left empty.", path);
    }
}

} // namespace

void removeDeadWritersLocks(const QString& settingsPath) noexcept
{
    try {
        const std::string lock = QFile::encodeName(settingsPath).toStdString() + ".lock";
        removeEmptyDeadLock(lock, 0);
        // Where a dead writer's filled lock stays for Qt to remove, Qt needs its removal lock.
        removeEmptyDeadLock(lock + ".rmlock", 1);
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not look for locks left by writers of '{}': {}", settingsPath.toStdString(), exception.what());
    }
}

} // namespace zel::settings
