#include "zel/settings/internals/LockWriters.h"

#include "zel/file_system/FileDescriptors.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QSysInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace zel::settings::internals {
namespace {

std::string fileNameOf(std::string path)
{
    // The link of a program whose file was replaced or removed since it started.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return std::filesystem::path(path).filename().string();
}

// The whole of a small file of /proc; empty where it cannot be read.
std::string procText(const std::string& path)
{
    const file_system::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (file.get() < 0 || file_system::readToEnd(file.get(), text, 4096) != 0) {
        return {};
    }
    return text;
}

// The fields of /proc/<pid>/stat after the program's name, which may itself hold spaces and ')'.
std::istringstream statFieldsAfterName(const std::string& stat)
{
    const auto end = stat.rfind(')');
    return std::istringstream(end == std::string::npos ? std::string() : stat.substr(end + 1));
}

timespec operator-(const timespec& one, const timespec& other)
{
    timespec difference{one.tv_sec - other.tv_sec, one.tv_nsec - other.tv_nsec};
    if (difference.tv_nsec < 0) {
        difference.tv_nsec += 1'000'000'000;
        --difference.tv_sec;
    }
    return difference;
}

bool isEarlier(const timespec& one, const timespec& other)
{
    return one.tv_sec != other.tv_sec ? one.tv_sec < other.tv_sec : one.tv_nsec < other.tv_nsec;
}

// The start of this process on the real-time clock: its start in clock ticks since the boot, moved
// by how far the real-time clock is ahead of the boot clock now. Zero where it cannot be read,
// which makes no lock older than it.
timespec startOfThisProcess()
{
    std::istringstream fields = statFieldsAfterName(procText("/proc/self/stat"));
    // The state is field 3 of the line, the start time field 22.
    std::string field;
    for (int index = 3; index < 22 && fields >> field; ++index) { }
    unsigned long long ticks = 0;
    timespec real{};
    timespec boot{};
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> ticks) || perSecond <= 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0
        || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
        return {};
    }
    const timespec bootedAt = real - boot;
    const auto perTick = 1'000'000'000LL / perSecond;
    const timespec sinceBoot{static_cast<time_t>(ticks / static_cast<unsigned long long>(perSecond)),
        static_cast<long>(static_cast<long long>(ticks % static_cast<unsigned long long>(perSecond)) * perTick)};
    timespec started{bootedAt.tv_sec + sinceBoot.tv_sec, bootedAt.tv_nsec + sinceBoot.tv_nsec};
    if (started.tv_nsec >= 1'000'000'000) {
        started.tv_nsec -= 1'000'000'000;
        ++started.tv_sec;
    }
    return started;
}

// The host, machine and boot lines, which do not change while the process runs.
const Here& thisMachine()
{
    static const Here machine{QSysInfo::machineHostName().toStdString(), QSysInfo::machineUniqueId().toStdString(),
        QSysInfo::bootUniqueId().toStdString()};
    return machine;
}

} // namespace

bool isProcessId(std::string_view text)
{
    return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char character) {
        return std::isdigit(static_cast<unsigned char>(character)) != 0;
    });
}

std::optional<NamedWriter> namedWriter(std::string_view text)
{
    std::istringstream lines{std::string(text)};
    std::string process;
    NamedWriter writer;
    if (!std::getline(lines, process) || !isProcessId(process) || !std::getline(lines, writer.program)
        || !std::getline(lines, writer.host)) {
        return std::nullopt;
    }
    writer.process = static_cast<pid_t>(std::stol(process));
    if (writer.process <= 0) {
        return std::nullopt;
    }
    if (std::getline(lines, writer.machine)) {
        (void)std::getline(lines, writer.boot);
    }
    return writer;
}

std::string lockLinesOfThisProcess()
{
    const Here& machine = thisMachine();
    std::error_code error;
    const std::string program = fileNameOf(std::filesystem::read_symlink("/proc/self/exe", error).string());
    return std::to_string(::getpid()) + '\n' + program + '\n' + machine.host + '\n' + machine.machine + '\n'
        + machine.boot + '\n';
}

Here here()
{
    // The process's own lines are read anew: a child made by fork is another process.
    Here self = thisMachine();
    self.process = ::getpid();
    self.started = startOfThisProcess();
    return self;
}

ProcessState processState(pid_t process, const std::string& program)
{
    if (::kill(process, 0) != 0 && errno == ESRCH) {
        return ProcessState::Gone;
    }
    const std::string folder = "/proc/" + std::to_string(process);
    std::istringstream fields = statFieldsAfterName(procText(folder + "/stat"));
    std::string state;
    if (fields >> state && (state == "Z" || state == "X")) {
        return ProcessState::Zombie;
    }
    std::error_code error;
    const std::string running = std::filesystem::read_symlink(folder + "/exe", error).string();
    if (error) {
        // Another user's process hides its program; a process without one (a thread of the
        // system's kernel) is none that writes settings.
        return error == std::errc::permission_denied || error == std::errc::operation_not_permitted
            ? ProcessState::RunsTheProgram
            : ProcessState::RunsAnotherProgram;
    }
    return fileNameOf(running) == fileNameOf(program) ? ProcessState::RunsTheProgram : ProcessState::RunsAnotherProgram;
}

bool isGone(const NamedWriter& writer, const timespec& made, const Here& here,
    ProcessState (*stateOf)(pid_t, const std::string&))
{
    const bool anotherMachine = (!writer.host.empty() && writer.host != here.host)
        || (!writer.machine.empty() && !here.machine.empty() && writer.machine != here.machine);
    if (anotherMachine) {
        return false;
    }
    if (!writer.boot.empty() && !here.boot.empty() && writer.boot != here.boot) {
        return true;
    }
    if (writer.process == here.process) {
        // A lock of this process that nobody holds is one Qt is giving back: it unlocks, then removes.
        return isEarlier(made, here.started);
    }
    return stateOf(writer.process, writer.program) != ProcessState::RunsTheProgram;
}

} // namespace zel::settings::internals
