#include "zel/settings/DeadWriterLocks.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/logging/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <QtCore/QSysInfo>

#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

// Removal locks nest (a remover's removal lock has one of its own); beyond a few levels nothing real
// is left.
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

// Whether one of the process's descriptors but the one skipped names the file: their link texts end
// in its name.
bool holdsOpen(const std::string& process, const std::string& name, const struct stat& file, const std::string& skipped)
{
    const std::string descriptors = "/proc/" + process + "/fd";
    const Listing listing(descriptors);
    if (listing.get() == nullptr) {
        // Gone, or another user's, whose descriptors are hidden: its writer shows by its flock.
        return false;
    }
    const std::string ending = '/' + name;
    std::string target(4096, '\0');
    while (const dirent* entry = ::readdir(listing.get())) {
        if (skipped == entry->d_name) {
            continue;
        }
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

// Whether a process on this machine has the file open, but for this process's own descriptor given.
bool openedAnywhere(const std::string& path, const struct stat& file, int own)
{
    const Listing processes("/proc");
    if (processes.get() == nullptr) {
        return true;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(processes.get())) {
        if (isNumber(entry->d_name)
            && holdsOpen(entry->d_name, name, file, entry->d_name == self ? std::to_string(own) : std::string())) {
            return true;
        }
    }
    return false;
}

// The lines Qt fills its lock with: the writer's process id, its program's file name and its
// host's name (then ids of the machine and the boot, not needed here).
struct NamedWriter {
    pid_t process = 0;
    std::string program;
    std::string host;
};

std::optional<NamedWriter> namedWriter(const std::string& text)
{
    std::istringstream lines(text);
    std::string process;
    NamedWriter writer;
    if (!std::getline(lines, process) || !isNumber(process.c_str()) || process.size() > 9
        || !std::getline(lines, writer.program) || !std::getline(lines, writer.host)) {
        return std::nullopt;
    }
    writer.process = static_cast<pid_t>(std::stol(process));
    return writer;
}

// Qt's own judgement of a named writer: its process runs that program still, as far as this
// process may see (another user's process hides its program, and counts as running).
bool runsHere(const NamedWriter& writer)
{
    if (!writer.host.empty() && writer.host != QSysInfo::machineHostName().toStdString()) {
        // Another machine's, on a shared folder: nothing here tells.
        return true;
    }
    if (writer.process <= 0 || (::kill(writer.process, 0) != 0 && errno == ESRCH)) {
        return false;
    }
    std::error_code error;
    std::string program
        = std::filesystem::read_symlink("/proc/" + std::to_string(writer.process) + "/exe", error).string();
    if (error) {
        return true;
    }
    constexpr std::string_view deleted = " (deleted)";
    if (program.ends_with(deleted)) {
        program.resize(program.size() - deleted.size());
    }
    // The process id now names another program.
    return std::filesystem::path(program).filename() == std::filesystem::path(writer.program).filename();
}

// Whether the writer of the open lock file still runs. Takes the lock's flock when nobody holds it,
// which the descriptor keeps until it is closed.
bool writerRuns(int lock, const std::string& path, const struct stat& file)
{
    std::string text(512, '\0');
    const auto read = file_system::readFully(lock, text.data(), text.size());
    if (read.error != 0) {
        return true;
    }
    text.resize(read.count);
    const auto writer = namedWriter(text);
    // A writer is between making its lock and locking it for one system call, and holds it open
    // from the first; a lock that names no writer is judged the same way.
    if (!writer && openedAnywhere(path, file, lock)) {
        return true;
    }
    // Qt's writer holds an exclusive flock on its lock for as long as it keeps it.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        return true;
    }
    return writer && runsHere(*writer);
}

// Removes the lock file when its writer is gone; answers whether a lock stays at the path.
bool removeIfWritersGone(const std::string& path)
{
    const file_system::Descriptor lock(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (lock.get() < 0) {
        return errno != ENOENT;
    }
    struct stat opened { };
    struct stat named { };
    if (::fstat(lock.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || writerRuns(lock.get(), path, opened)) {
        return true;
    }
    // Still the file judged; its flock stays held through the removal, as Qt's own removal holds it.
    if (::lstat(path.c_str(), &named) != 0) {
        return errno != ENOENT;
    }
    if (!sameFile(named, opened)) {
        return true;
    }
    if (::unlink(path.c_str()) != 0) {
        return errno != ENOENT;
    }
    logging::logInformation("Removed the lock '{}' of a writer of the settings that no longer runs.", path);
    return false;
}

// Clears the removal locks in the way first: a removal lock of a killed remover is itself in the
// way of the removal it guards, nested the same way.
bool removeDeadLock(const std::string& path, int depth)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        return false;
    }
    const std::string removal = path + ".rmlock";
    if (depth < deepestRemovalLock) {
        (void)removeDeadLock(removal, depth + 1);
    }
    QLockFile guard(QFile::decodeName(removal.c_str()));
    if (!guard.tryLock(0)) {
        // Another remover is at it.
        return true;
    }
    return removeIfWritersGone(path);
}

} // namespace

bool removeDeadWritersLocks(const QString& settingsPath) noexcept
{
    try {
        const std::string lock = QFile::encodeName(settingsPath).toStdString() + ".lock";
        const bool stays = removeDeadLock(lock, 0);
        // A removal lock of a remover killed after it removed the lock it guarded.
        (void)removeDeadLock(lock + ".rmlock", 1);
        return stays;
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not look for locks left by writers of '{}': {}", settingsPath.toStdString(), exception.what());
        return true;
    }
}

} // namespace zel::settings
