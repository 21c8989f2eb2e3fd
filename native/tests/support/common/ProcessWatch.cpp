#include "tests/support/common/ProcessWatch.h"

#include "tests/support/common/Waiting.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// The number of the system call the thread is blocked in; -1 while it runs or is not blocked in
// one. The kernel names a call only for a thread that sleeps in it.
long blockingSystemCall(pid_t threadId)
{
    std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/syscall");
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

bool vanishesSoon(pid_t pid)
{
    return pollUntil([pid] { return !processEntryExists(pid); });
}

bool blocksInChildWaitSoon(pid_t threadId)
{
    return pollUntil([threadId] { return blockingSystemCall(threadId) == SYS_waitid; });
}

} // namespace zel::test_support
