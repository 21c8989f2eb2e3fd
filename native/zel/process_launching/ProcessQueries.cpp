#include "zel/process_launching/ProcessQueries.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ElevationCache.h"
#include "zel/process_launching/ProcessError.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::process_launching {
namespace {

constexpr std::size_t initialPathBufferSize = 260;
constexpr std::size_t maximumPathBufferSize = 65534;
// The longest path a process query hands back, in UTF-16 units: the query's buffer of 260
// holds the terminating zero as well.
constexpr std::size_t maximumImagePathLength = 259;

std::string procPath(Pid pid, std::string_view entry)
{
    return fmt::format("/proc/{}/{}", pid, entry);
}

bool isMissingProcess(int error)
{
    return error == ENOENT || error == ESRCH;
}

// A /proc file's contents, or the errno of the failed open or read.
struct FileRead {
    std::string text;
    int error = 0;
};

FileRead readWholeFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {{}, errno};
    }
    FileRead result;
    result.error = file_system::readToEnd(descriptor, result.text);
    ::close(descriptor);
    return result;
}

// The fields of /proc/<pid>/stat that the queries use.
struct ProcessStat {
    char state = '?';
    std::uint64_t startTime = 0;
    int error = 0;
};

// The "Tgid:" line of the status: the process that the id's thread belongs to; 0 when unread.
std::uint32_t threadGroupOf(Pid pid)
{
    const FileRead status = readWholeFile(procPath(pid, "status"));
    const std::size_t line = status.text.find("\nTgid:");
    if (status.error != 0 || line == std::string::npos) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::strtoul(status.text.c_str() + line + 6, nullptr, 10));
}

ProcessStat readProcessStat(Pid pid)
{
    const FileRead file = readWholeFile(procPath(pid, "stat"));
    if (file.error != 0) {
        return {'?', 0, file.error};
    }
    // /proc answers for the id of any thread too; an id that names only a thread of another
    // process is no process (a stale lock file's id may have been reused for a thread).
    const std::uint32_t threadGroup = threadGroupOf(pid);
    if (threadGroup != 0 && threadGroup != pid.value()) {
        return {'?', 0, ESRCH};
    }
    // The command name in parentheses may hold blanks and parentheses itself; the fields after
    // the last closing one start with the state (field 3); the start time is field 22.
    const std::size_t nameEnd = file.text.rfind(')');
    if (nameEnd == std::string::npos) {
        return {'?', 0, EINVAL};
    }
    std::istringstream fields(file.text.substr(nameEnd + 1));
    ProcessStat stat;
    fields >> stat.state;
    std::string skipped;
    for (int field = 4; field < 22 && fields; ++field) {
        fields >> skipped;
    }
    fields >> stat.startTime;
    if (!fields) {
        return {'?', 0, EINVAL};
    }
    return stat;
}

bool queryEffectiveUserIsRoot(Pid pid)
{
    const FileRead status = readWholeFile(procPath(pid, "status"));
    if (status.error != 0) {
        throw ProcessError(fmt::format(
            "Failed to open a process token during elevation check for process {}, error code {}.", pid, status.error));
    }
    // "Uid:" followed by the real, effective, saved and file-system user ids.
    std::istringstream lines(status.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Uid:")) {
            std::istringstream ids(line.substr(4));
            unsigned long real = 0;
            unsigned long effective = 0;
            if (ids >> real >> effective) {
                return effective == 0;
            }
            break;
        }
    }
    throw ProcessError(
        fmt::format("Failed to get token elevation information for process {}, error code {}.", pid, EINVAL));
}

// The number of UTF-16 units the UTF-8 text takes: one per character, two above U+FFFF.
std::size_t utf16Length(std::string_view text)
{
    std::size_t length = 0;
    for (const char each : text) {
        const auto byte = static_cast<unsigned char>(each);
        if ((byte & 0xC0U) != 0x80U) {
            length += byte >= 0xF0U ? 2 : 1;
        }
    }
    return length;
}

} // namespace

Pid currentPid() noexcept
{
    return Pid(static_cast<std::uint32_t>(::getpid()));
}

bool isProcessElevated(Pid pid)
{
    const ProcessStat stat = readProcessStat(pid);
    if (isMissingProcess(stat.error)) {
        processElevationCache().remove(pid);
        throw NonExistentProcessError(pid, "Will not proceed with process elevation determination.");
    }
    if (stat.error != 0) {
        throw ProcessError(
            fmt::format("Could not open process while getting elevation (PID: {}), error code {}.", pid, stat.error));
    }
    return processElevationCache().elevation(
        ProcessIdentity{pid, stat.startTime}, [pid] { return queryEffectiveUserIsRoot(pid); });
}

bool isCurrentProcessElevated()
{
    static const bool elevated = isProcessElevated(currentPid());
    return elevated;
}

std::string processImagePath(Pid pid)
{
    struct stat processFolder { };
    if (::stat(procPath(pid, "").c_str(), &processFolder) != 0) {
        const int error = errno;
        if (isMissingProcess(error)) {
            throw NonExistentProcessError(pid, "Will not proceed with process path determination.");
        }
        throw ProcessError(
            fmt::format("Could not open process while getting path (PID: {}), error code {}.", pid, error));
    }

    std::vector<char> buffer(maximumPathBufferSize);
    const ssize_t length = ::readlink(procPath(pid, "exe").c_str(), buffer.data(), buffer.size());
    const int error = length < 0 ? errno : ENAMETOOLONG;
    if (length < 0 || static_cast<std::size_t>(length) == buffer.size()
        || utf16Length({buffer.data(), static_cast<std::size_t>(length)}) > maximumImagePathLength) {
        throw ProcessError(fmt::format("Failed to find the valid path for the process: {}. Error: {}", pid, error));
    }
    return {buffer.data(), static_cast<std::size_t>(length)};
}

bool isProcessRunning(Pid pid) noexcept
{
    const ProcessStat stat = readProcessStat(pid);
    if (isMissingProcess(stat.error)) {
        return false;
    }
    if (stat.error == EINVAL) {
        logging::logError("Could not get process exit code (PID: {}), error code {}.", pid, stat.error);
        return true;
    }
    if (stat.error != 0) {
        logging::logError("Could not open process while getting arguments (PID: {}), error code {}.", pid, stat.error);
        return true;
    }
    // Zombie or dead: it has ended, only its exit status waits to be collected.
    return stat.state != 'Z' && stat.state != 'X' && stat.state != 'x';
}

const std::string& currentProcessPath()
{
    static const std::string path = internals::readGrowingLink(
        [](char* buffer, std::size_t size) { return static_cast<long>(::readlink("/proc/self/exe", buffer, size)); });
    return path;
}

bool isRunningAsSystem() noexcept
{
    // Started through sudo or pkexec, root still acts for a user.
    const bool invokedByUser = std::getenv("SUDO_UID") != nullptr || std::getenv("PKEXEC_UID") != nullptr;
    if (::geteuid() == 0 && !invokedByUser) {
        logging::logInformation("Current process is run by SYSTEM.");
        return true;
    }
    logging::logInformation("Current process is not run by SYSTEM. Code: {}", 0);
    return false;
}

namespace internals {

std::string readGrowingLink(const std::function<long(char* buffer, std::size_t size)>& reader)
{
    std::vector<char> buffer(initialPathBufferSize);
    for (;;) {
        const long length = reader(buffer.data(), buffer.size());
        if (length < 0) {
            throw ProcessError(fmt::format("Could not get current process path, error code: {}.", errno));
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return {buffer.data(), static_cast<std::size_t>(length)};
        }
        // The target may have been cut off at the buffer's end.
        if (buffer.size() >= maximumPathBufferSize) {
            throw ProcessError("Getting the current process path exceeded the maximum.");
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace internals

} // namespace zel::process_launching
