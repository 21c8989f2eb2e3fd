#include "zel/settings/internals/LockWriters.h"

#include "zel/lock_writers/ProcessStarts.h"
#include "zel/lock_writers/ProcessStates.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QSysInfo>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace zel::settings::internals {
namespace {

// The host, machine and boot lines, which do not change while the process runs.
const Here& thisMachine()
{
    static const Here machine{QSysInfo::machineHostName().toStdString(), QSysInfo::machineUniqueId().toStdString(),
        QSysInfo::bootUniqueId().toStdString(), 0, std::nullopt};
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
    const std::string program
        = lock_writers::programFileName(std::filesystem::read_symlink("/proc/self/exe", error).string());
    return std::to_string(::getpid()) + '\n' + program + '\n' + machine.host + '\n' + machine.machine + '\n'
        + machine.boot + '\n';
}

Here here()
{
    // The process's own lines are read anew: a child made by fork is another process.
    Here self = thisMachine();
    self.process = ::getpid();
    self.started = lock_writers::thisProcessStart();
    return self;
}

bool isGone(
    const NamedWriter& writer, const timespec& made, const Here& here, const lock_writers::ProcessQueries& queries)
{
    const bool anotherMachine = (!writer.host.empty() && writer.host != here.host)
        || (!writer.machine.empty() && !here.machine.empty() && writer.machine != here.machine);
    if (anotherMachine) {
        return false;
    }
    if (!writer.boot.empty() && !here.boot.empty() && writer.boot != here.boot) {
        return true;
    }
    // A lock of this process that nobody holds and that is not older than it is one Qt is giving
    // back: it unlocks, then removes. A file system of whole seconds may date it before its writer.
    return lock_writers::isLeftBehind(
        writer.process, writer.program, lock_writers::latestWriteTime(made), {here.process, here.started}, queries);
}

} // namespace zel::settings::internals
