#include "zel/lock_writers/ProcessStates.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/lock_writers/internals/ProcFiles.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <signal.h>

namespace zel::lock_writers {
namespace {

// The kernel's flag of its own threads (PF_KTHREAD), which run no program.
constexpr unsigned long long kernelThreadFlag = 0x00200000ULL;
constexpr std::string_view replacedMark = " (deleted)";

std::string folderOf(pid_t process)
{
    return "/proc/" + std::to_string(process);
}

std::string withoutReplacedMark(std::string path)
{
    if (path.ends_with(replacedMark)) {
        path.resize(path.size() - replacedMark.size());
    }
    return path;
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

bool runsProgram(const std::string& path, const std::string& program, ProgramMatch match)
{
    if (path.empty()) {
        return false;
    }
    switch (match) {
    case ProgramMatch::SameFileName:
        return programFileName(path) == programFileName(program);
    case ProgramMatch::PathEndIgnoringCase:
        return fundamentals::endsWithIgnoreCase(withoutReplacedMark(path), program);
    }
    return false;
}

std::string programFileName(std::string path)
{
    return std::filesystem::path(withoutReplacedMark(std::move(path))).filename().string();
}

std::string programOf(pid_t process)
{
    return process > 0 ? programSeen(process).path : std::string();
}

ProcessState processState(pid_t process, const std::string& program, ProgramMatch match)
{
    // A negative id would name a process group.
    if (process <= 0 || (::kill(process, 0) != 0 && errno == ESRCH)) {
        return ProcessState::Gone;
    }
    const std::optional<internals::ProcessStat> stat = internals::processStat(folderOf(process) + "/stat");
    if (!stat) {
        return ProcessState::Hidden;
    }
    if (stat->state == "Z" || stat->state == "X") {
        return ProcessState::Zombie;
    }
    // Its link reads as hidden to another user, its command line is empty: its flags tell.
    if ((stat->flags & kernelThreadFlag) != 0) {
        return ProcessState::RunsAnotherProgram;
    }
    const ProgramSeen running = programSeen(process);
    if (running.hidden) {
        return ProcessState::Hidden;
    }
    return runsProgram(running.path, program, match) ? ProcessState::RunsTheProgram : ProcessState::RunsAnotherProgram;
}

} // namespace zel::lock_writers
