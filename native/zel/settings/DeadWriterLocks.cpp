#include "zel/settings/DeadWriterLocks.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/FolderListing.h"
#include "zel/file_system/LockWait.h"
#include "zel/logging/Logging.h"
#include "zel/settings/LockFile.h"
#include "zel/settings/internals/LockWriters.h"

#include <QtCore/QFile>

#include <cerrno>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

using Kind = SettingsLockState::Kind;

// Removal locks nest (a remover's removal lock has one of its own); beyond a few levels nothing real
// is left.
constexpr int deepestRemovalLock = 3;

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether one of the process's descriptors but the one skipped names the file: their link texts end
// in its name.
bool holdsOpen(const std::string& process, const std::string& name, const struct stat& file, const std::string& skipped)
{
    file_system::FolderListing descriptors("/proc/" + process + "/fd");
    if (!descriptors.isOpen()) {
        // Gone, or another user's, whose descriptors are hidden: its writer shows by its flock.
        return false;
    }
    const std::string ending = '/' + name;
    std::string target(4096, '\0');
    while (const auto descriptor = descriptors.next()) {
        if (*descriptor == skipped) {
            continue;
        }
        const ssize_t length
            = ::readlinkat(descriptors.descriptor(), descriptor->c_str(), target.data(), target.size() - 1);
        if (length <= 0 || !std::string_view(target.data(), static_cast<std::size_t>(length)).ends_with(ending)) {
            continue;
        }
        struct stat opened { };
        if (::fstatat(descriptors.descriptor(), descriptor->c_str(), &opened, 0) == 0 && sameFile(opened, file)) {
            return true;
        }
    }
    return false;
}

// Whether /proc hides the processes of other users from this one (mounted with hidepid).
bool hidesOtherUsers()
{
    // The calling thread's own view, which may differ from the first thread's.
    std::ifstream mounts("/proc/thread-self/mountinfo");
    bool hides = false;
    for (std::string line; std::getline(mounts, line);) {
        // "<id> <parent> <device> <root> <mount point> <options>... - <type> <source> <type's options>"
        std::istringstream fields(line);
        std::string field;
        std::string mountPoint;
        for (int index = 0; index < 5 && fields >> field; ++index) {
            mountPoint = field;
        }
        const auto types = line.find(" - proc ");
        if (mountPoint == "/proc" && types != std::string::npos) {
            // The last mount at the place is the one seen there.
            const std::string options = ',' + line.substr(line.rfind(' ') + 1) + ',';
            hides = options.find(",hidepid=") != std::string::npos && options.find(",hidepid=0,") == std::string::npos
                && options.find(",hidepid=off,") == std::string::npos;
        }
    }
    return hides;
}

// Whether /proc shows every process that may have made the file: not where it shows nothing of
// this very process (an empty /proc, as in some sandboxes), nor, for another user's file, where it
// hides that user's processes from this one.
bool showsEveryMaker(const struct stat& file)
{
    const uid_t user = ::geteuid();
    return ::access("/proc/self/fd", R_OK) == 0 && (file.st_uid == user || user == 0 || !hidesOtherUsers());
}

// Whether a process on this machine has the file open, but for this process's own descriptor given;
// true where the system does not show it.
bool openedAnywhere(const std::string& path, const struct stat& file, int own)
{
    file_system::FolderListing processes("/proc");
    if (!processes.isOpen() || !showsEveryMaker(file)) {
        return true;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string self = std::to_string(::getpid());
    while (const auto process = processes.next()) {
        if (internals::isProcessId(*process)
            && holdsOpen(*process, name, file, *process == self ? std::to_string(own) : std::string())) {
            return true;
        }
    }
    return false;
}

// Whether the writer of the open lock file still runs. Locks the lock when nobody holds it, which the
// descriptor keeps until it is closed. This process holds no lock on it meanwhile (its writers and its
// LockFile hold one only in the folder's turn, which the judge has too), so that the close, which
// gives back every lock of the process where flock follows the rules of POSIX locks, drops none.
bool writerRuns(int lock, const std::string& path, const struct stat& file)
{
    std::string text(512, '\0');
    const auto read = file_system::readFully(lock, text.data(), text.size());
    if (read.error != 0) {
        return true;
    }
    text.resize(read.count);
    const auto writer = internals::namedWriter(text);
    // A writer is between making its lock and locking it for one system call, and holds it open
    // from the first; a lock that names no writer is judged the same way.
    if (!writer && openedAnywhere(path, file, lock)) {
        return true;
    }
    // Qt's writer holds an exclusive flock on its lock for as long as it keeps it; where the file
    // system takes no flock, Qt's writer goes on without one, and its lines alone tell.
    if (file_system::lockAgainstWritersNow(lock) != file_system::FlockWait::Taken
        && !file_system::takesNoFlock(errno)) {
        return true;
    }
    return writer && !internals::isGone(*writer, file.st_mtim, internals::here());
}

// Removes the lock file when its writer is gone; answers what stays at the path.
SettingsLockState removeIfWritersGone(const std::string& path)
{
    // Without blocking: a FIFO here would hold the open until a writer came.
    const file_system::Descriptor lock(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (lock.get() < 0) {
        return {errno == ENOENT ? Kind::Free : (errno == ELOOP ? Kind::NotAFile : Kind::Held), path};
    }
    struct stat opened { };
    struct stat named { };
    if (::fstat(lock.get(), &opened) != 0) {
        return {Kind::Held, path};
    }
    if (!S_ISREG(opened.st_mode)) {
        return {Kind::NotAFile, path};
    }
    if (writerRuns(lock.get(), path, opened)) {
        return {Kind::Held, path};
    }
    // Still the file judged; its lock stays held through the removal, as Qt's own removal holds it.
    if (::lstat(path.c_str(), &named) != 0) {
        return {errno == ENOENT ? Kind::Free : Kind::Held, path};
    }
    if (!sameFile(named, opened)) {
        return {Kind::Held, path};
    }
    if (::unlink(path.c_str()) != 0) {
        return {errno == ENOENT ? Kind::Free : Kind::Held, path};
    }
    logging::logInformation("Removed the lock '{}' of a writer of the settings that no longer runs.", path);
    return {Kind::Free, path};
}

// Whether a writer holds the lock file at the path locked, as far as one look tells. A shared flock
// needs only reading, also where flock follows the rules of POSIX locks.
bool isLocked(const std::string& path)
{
    const file_system::Descriptor lock(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return lock.get() >= 0 && ::flock(lock.get(), LOCK_SH | LOCK_NB) != 0 && !file_system::takesNoFlock(errno);
}

// Clears the removal locks in the way first: a removal lock of a killed remover is itself in the
// way of the removal it guards, nested the same way.
SettingsLockState removeDeadLock(const std::string& path, int depth)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        // Nothing there, or no folder to hold it: the write meets no lock, and fails for its own reason.
        return {Kind::Free, path};
    }
    if (!S_ISREG(status.st_mode)) {
        return {Kind::NotAFile, path};
    }
    const std::string removal = path + ".rmlock";
    if (depth < deepestRemovalLock) {
        (void)removeDeadLock(removal, depth + 1);
    }
    const LockFile guard(removal);
    switch (guard.taking()) {
    case LockFile::Taking::Taken:
        return removeIfWritersGone(path);
    case LockFile::Taking::NotAFile:
        // Nothing can remove the lock in its place; a writer that holds it still gives it back.
        return isLocked(path) ? SettingsLockState{Kind::Held, path} : SettingsLockState{Kind::NotAFile, removal};
    case LockFile::Taking::Held:
        // Another remover is at it, or its removal lock stays: that lock is the one held, unless a
        // writer holds the lock itself.
        return {Kind::Held, isLocked(path) ? path : removal};
    case LockFile::Taking::Failed:
        // The folder takes no removal lock.
        break;
    }
    return {Kind::Held, path};
}

} // namespace

SettingsLockState judgeSettingsLock(const QString& settingsPath) noexcept
{
    try {
        const std::string lock = QFile::encodeName(settingsPath).toStdString() + ".lock";
        const SettingsLockState stays = removeDeadLock(lock, 0);
        // A removal lock of a remover killed after it removed the lock it guarded.
        (void)removeDeadLock(lock + ".rmlock", 1);
        return stays;
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not look for locks left by writers of '{}': {}", settingsPath.toStdString(), exception.what());
        return {Kind::Held, {}};
    }
}

} // namespace zel::settings
