#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ExecArguments.h"

#include "tests/support/common/ProcessWatch.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zel::test_support {
namespace {

// gdb loads the symbols of a large program first: on a loaded machine that takes a while, but a
// gdb that hangs must not hang the test it reports on.
constexpr std::chrono::seconds stackWriterLimit{90};
// Beyond this many processes of one tree, only the first ones' stacks are written.
constexpr std::size_t mostStackedProcesses = 8;

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value of a "Name:\tvalue" line of /proc/<pid>/status; empty when there is none.
std::string statusField(pid_t pid, const std::string& field)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with(field + ":")) {
            const auto value = line.find_first_not_of(" \t", field.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

bool isTraced(pid_t pid)
{
    const std::string tracer = statusField(pid, "TracerPid");
    return !tracer.empty() && tracer != "0";
}

// gdb's path, when it is installed.
std::optional<std::string> findGdb()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/gdb";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Waits for the child's end at most the bound and reaps it. Nothing when it is still running, or
// when it cannot be waited for (errorNumber then says why).
std::optional<int> reapWithin(pid_t pid, std::chrono::milliseconds bound, int& errorNumber)
{
    errorNumber = 0;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // A descriptor of the process becomes readable once it has ended: no polling.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return status;
        }
        if (waited < 0 && errno != EINTR) {
            errorNumber = errno;
            break;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (descriptor >= 0) {
            pollfd entry{descriptor, POLLIN, 0};
            (void)::poll(&entry, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(pause, left));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    return std::nullopt;
}

// gdb's stacks of every thread on this process's standard error; false when it could not give them.
bool printGdbStacks(pid_t pid, const std::string& gdb)
{
    std::vector<std::string> texts{gdb, "-nx", "-q", "-batch", "-p", std::to_string(pid), "-ex", "thread apply all bt"};
    const std::vector<char*> argv = pointersTo(texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // gdb lives a while: it must not hold what other threads have open (a program copy being written).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t writer = -1;
    const int error = ::posix_spawn(&writer, gdb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return false;
    }
    int errorNumber = 0;
    const auto status = reapWithin(writer, stackWriterLimit, errorNumber);
    if (!status) {
        ::kill(writer, SIGKILL);
        (void)reapWithin(writer, stackWriterLimit, errorNumber);
        std::cerr << "gdb did not finish within " << stackWriterLimit.count() << " s and was killed." << std::endl;
        return false;
    }
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// What the kernel shows of each thread: no user-space frames, but where each one waits.
void printKernelView(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string thread = task.path().filename().string();
        std::string threadName = readAll(task.path() / "comm");
        if (threadName.ends_with('\n')) {
            threadName.pop_back();
        }
        std::cerr << "thread " << thread << " (" << threadName << ") state "
                  << statusField(static_cast<pid_t>(std::stol(thread)), "State")
                  << "\n  system call: " << readAll(task.path() / "syscall")
                  << "  wait channel: " << readAll(task.path() / "wchan") << "\n  kernel stack:\n"
                  << readAll(task.path() / "stack");
    }
    std::cerr.flush();
}

// The process and its descendants, parents before their children.
std::vector<pid_t> treeOf(pid_t pid)
{
    std::vector<pid_t> tree{pid};
    for (std::size_t index = 0; index < tree.size(); ++index) {
        for (const pid_t child : childrenOf(tree[index])) {
            tree.push_back(child);
        }
    }
    return tree;
}

std::string describeBound(std::chrono::milliseconds bound)
{
    if (bound.count() % 1000 == 0) {
        return std::to_string(bound.count() / 1000) + " s";
    }
    return std::to_string(bound.count()) + " ms";
}

} // namespace

void printStacks(pid_t pid)
{
    std::cout.flush();
    const std::string command = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::string shown = command;
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    std::cerr << "--- the stacks of process " << pid << " (" << shown << "):" << std::endl;
    const auto gdb = findGdb();
    if (gdb && !isTraced(pid) && printGdbStacks(pid, *gdb)) {
        std::cerr << "--- end of the stacks of process " << pid << std::endl;
        return;
    }
    std::cerr << (gdb ? (isTraced(pid) ? "(traced by this test, so gdb cannot attach" : "(gdb could not attach")
                      : "(gdb is not installed")
              << "; what the kernel shows of its threads:)" << std::endl;
    printKernelView(pid);
    std::cerr << "--- end of the stacks of process " << pid << std::endl;
}

std::string endOverdueChild(pid_t pid, const std::string& name, std::chrono::milliseconds bound)
{
    const std::vector<pid_t> tree = treeOf(pid);
    std::cerr << name << " (process " << pid << ") did not end within " << describeBound(bound) << "." << std::endl;
    for (std::size_t index = 0; index < tree.size() && index < mostStackedProcesses; ++index) {
        printStacks(tree[index]);
    }
    for (const pid_t each : tree) {
        ::kill(each, SIGKILL);
    }
    return name + " (process " + std::to_string(pid) + ") did not end within " + describeBound(bound)
        + ": its stacks are written above, and it was killed";
}

std::optional<int> waitForChild(pid_t pid, const std::string& name, std::chrono::milliseconds bound)
{
    int errorNumber = 0;
    if (auto status = reapWithin(pid, bound, errorNumber)) {
        return status;
    }
    if (errorNumber != 0) {
        ADD_FAILURE() << "could not wait for " << name << " (process " << pid << "): " << std::strerror(errorNumber);
        return std::nullopt;
    }
    const std::string failure = endOverdueChild(pid, name, bound);
    // SIGKILL ends it unless it hangs in the kernel itself.
    if (!reapWithin(pid, childWaitLimit, errorNumber)) {
        ADD_FAILURE() << name << " (process " << pid << ") did not even end when killed";
    }
    ADD_FAILURE() << failure;
    return std::nullopt;
}

bool waitForFinished(QProcess& process, const std::string& name, std::chrono::milliseconds bound)
{
    if (process.waitForFinished(static_cast<int>(bound.count()))) {
        return true;
    }
    if (process.state() == QProcess::NotRunning) {
        // It never ran, or had ended before: QProcess's error says which.
        return false;
    }
    const auto pid = static_cast<pid_t>(process.processId());
    ADD_FAILURE() << endOverdueChild(pid, name, bound);
    // QProcess reaps its own children.
    (void)process.waitForFinished(static_cast<int>(std::chrono::milliseconds(childWaitLimit).count()));
    return false;
}

} // namespace zel::test_support
