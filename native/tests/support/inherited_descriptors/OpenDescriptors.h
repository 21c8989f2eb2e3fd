#pragma once

// The child's side of the descriptor checks: the descriptors a test's child program holds open
// besides its standard streams, as the child itself sees them, each "<number> -> <target>", the
// soft limit on open descriptors it was started with, and the signals it was started with blocked
// and ignored.
// Header-only and without other test support, for the small programs the tests start (the stand-in
// game and tool, the stand-in updater, the descriptor lister). They call it first, before they open
// anything of their own.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zel::test_support {

[[nodiscard]] inline std::vector<std::string> openNonStandardDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return {"? -> /proc/self/fd cannot be read"};
    }
    // The listing's own descriptor is not one the program was given.
    const int own = ::dirfd(folder);
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.front() == '.') {
            continue;
        }
        const int number = std::atoi(name.c_str());
        if (number <= STDERR_FILENO || number == own) {
            continue;
        }
        char target[4096] = {};
        const ssize_t length = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof(target) - 1);
        found.push_back(name + " -> " + (length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?"));
    }
    ::closedir(folder);
    return found;
}

// Appends the line to the file: one write to a file opened for appending, so that lines of several
// starts never mix. False when it could not be written.
inline bool appendRecordLine(const std::string& recordPath, const std::string& line)
{
    const int file = ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        return false;
    }
    const ssize_t written = ::write(file, line.data(), line.size());
    ::close(file);
    return written == static_cast<ssize_t>(line.size());
}

// Appends one line to the record file: the descriptors separated by tabs (a line feed alone when
// there are none). False when the line could not be written.
inline bool recordNonStandardDescriptors(const std::string& recordPath)
{
    std::string line;
    for (const std::string& descriptor : openNonStandardDescriptors()) {
        line += (line.empty() ? "" : "\t") + descriptor;
    }
    return appendRecordLine(recordPath, line + '\n');
}

// The variable that names the file in which a stand-in program records the soft limit on open
// descriptors that it was started with; nothing is recorded when it is not set.
inline constexpr const char* descriptorLimitRecordVariable = "ZEL_DESCRIPTOR_LIMIT_RECORD";

// Appends one line to the file that the variable names: this process's soft descriptor limit, in
// decimal ("unlimited" for none). True when the variable is not set; false when the line could not
// be written.
inline bool recordSoftDescriptorLimit()
{
    const char* recordPath = std::getenv(descriptorLimitRecordVariable);
    if (recordPath == nullptr) {
        return true;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    const std::string soft = limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur);
    return appendRecordLine(recordPath, soft + '\n');
}

// The variable that names the file in which a stand-in program records the signals it was started
// with blocked and ignored; nothing is recorded when it is not set.
inline constexpr const char* signalStateRecordVariable = "ZEL_SIGNAL_STATE_RECORD";

// Appends one line to the file that the variable names: "SigBlk: <mask> SigIgn: <mask>", the masks
// in the hexadecimal of /proc/self/status, as the sample game records them. True when the variable
// is not set; false when the line could not be written.
inline bool recordSignalState()
{
    const char* recordPath = std::getenv(signalStateRecordVariable);
    if (recordPath == nullptr) {
        return true;
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string record;
    while (std::getline(status, line)) {
        if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) {
            const std::size_t mask = line.find_first_not_of(" \t", line.find(':') + 1);
            record += (record.empty() ? "" : " ") + line.substr(0, line.find(':') + 1) + " "
                + (mask == std::string::npos ? std::string() : line.substr(mask));
        }
    }
    return appendRecordLine(recordPath, record + '\n');
}

} // namespace zel::test_support
