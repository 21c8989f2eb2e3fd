#include "tests/support/ProcessWatch.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// Only a fault makes a wait take this long.
constexpr std::chrono::seconds limit{10};

bool becomesTrueSoon(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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
    return becomesTrueSoon([pid] { return !processEntryExists(pid); });
}

bool blocksInChildWaitSoon(pid_t threadId)
{
    return becomesTrueSoon([threadId] { return blockingSystemCall(threadId) == SYS_waitid; });
}

} // namespace zel::test_support
