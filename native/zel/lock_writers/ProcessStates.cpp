#include "zel/lock_writers/ProcessStates.h"

#include "zel/lock_writers/internals/ProcFiles.h"

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <signal.h>

namespace zel::lock_writers {
namespace {

std::string folderOf(pid_t process)
{
    return "/proc/" + std::to_string(process);
}

// The program by its link; where another user's process hides it, by its command line's first word,
// which every user may read; empty where neither tells. A process without a program (a thread of
// the system's kernel) has a link that is missing, not hidden.
struct ProgramSeen {
    std::string path;
    bool hidden = false;
};

ProgramSeen programSeen(pid_t process)
{
    const std::string folder = folderOf(process);
    std::error_code error;
    std::string link = std::filesystem::read_symlink(folder + "/exe", error).string();
    if (!error) {
        return {std::move(link), false};
    }
    if (error != std::errc::permission_denied && error != std::errc::operation_not_permitted) {
        return {};
    }
    const std::string commandLine = internals::procText(folder + "/cmdline");
    const std::string first = commandLine.substr(0, commandLine.find('\0'));
    return {first, first.empty()};
}

} // namespace

std::string programFileName(std::string path)
{
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return std::filesystem::path(path).filename().string();
}

std::string programOf(pid_t process)
{
    return process > 0 ? programSeen(process).path : std::string();
}

ProcessState processState(pid_t process, const std::string& program)
{
    // A negative id would name a process group.
    if (process <= 0 || (::kill(process, 0) != 0 && errno == ESRCH)) {
        return ProcessState::Gone;
    }
    std::istringstream fields = internals::statFieldsAfterName(internals::procText(folderOf(process) + "/stat"));
    std::string state;
    if (!(fields >> state)) {
        return ProcessState::Hidden;
    }
    if (state == "Z" || state == "X") {
        return ProcessState::Zombie;
    }
    const ProgramSeen running = programSeen(process);
    if (running.hidden) {
        return ProcessState::Hidden;
    }
    return !running.path.empty() && programFileName(running.path) == programFileName(program)
        ? ProcessState::RunsTheProgram
        : ProcessState::RunsAnotherProgram;
}

} // namespace zel::lock_writers
