#include "tests/support/common/ProcessWatch.h"

#include "tests/support/common/Waiting.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// The number of the system call the thread of the process is blocked in; -1 while it runs or is
// not blocked in one. The kernel names a call only for a thread that sleeps in it.
long blockingSystemCall(const std::string& process, pid_t threadId)
{
    std::ifstream file("/proc/" + process + "/task/" + std::to_string(threadId) + "/syscall");
    long number = -1;
    if (!(file >> number)) {
        return -1; // "running", or the thread is gone
    }
    return number;
}

} // namespace

bool processEntryExists(pid_t pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (name) state parent ...": the name may hold spaces and parentheses.
        std::ifstream file(entry.path() / "stat");
        std::string line;
        if (!std::getline(file, line)) {
            continue; // it ended meanwhile
        }
        const auto nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = -1;
        if (rest >> state >> parent && parent == pid) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

bool hasEnded(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) {
        return true;
    }
    // The state follows the name: Z for a zombie, X for one on its way out.
    const auto nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size()
        && (line[nameEnd + 2] == 'Z' || line[nameEnd + 2] == 'X');
}

bool vanishesSoon(pid_t pid)
{
    return pollUntil([pid] { return !processEntryExists(pid); });
}

bool blocksInChildWaitSoon(pid_t threadId)
{
    return pollUntil([threadId] { return blockingSystemCall("self", threadId) == SYS_waitid; });
}

bool blocksInWriteSoon(pid_t threadId)
{
    return pollUntil([threadId] { return blockingSystemCall("self", threadId) == SYS_write; });
}

bool blocksInFutexWaitSoon(pid_t pid, pid_t threadId)
{
    return pollUntil([pid, threadId] { return blockingSystemCall(std::to_string(pid), threadId) == SYS_futex; });
}

} // namespace zel::test_support
