/*
 * Checks the process queries against real processes: this one, one of its threads, and children
 * that are ended and collected at chosen moments. The child helper can hold a child in the state
 * between ended and collected, where its id still exists but nothing runs, and many of the tests
 * turn on that difference. The tests of the link reader need no process, as a lambda plays the
 * part of the system call.
 */
#include "zel/process_launching/ProcessQueries.h"

#include "zel/process_launching/ElevationCache.h"
#include "zel/process_launching/ProcessError.h"

#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that children
// inherit the environment.
extern char** environ;

namespace zel::process_launching {
namespace {

using test_support::ScopedEnvironmentVariable;

// A real child process, killed and reaped when the object goes.
class ChildProcess {
public:
    // Takes the strings by value because argv needs writable pointers that stay valid during the
    // call. The first one must be a full path, since posix_spawn does not search PATH.
    explicit ChildProcess(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& each : arguments) {
            argv.push_back(each.data());
        }
        // The argument list has no length, so this null pointer marks its end.
        argv.push_back(nullptr);
        // The error is the return value and not errno, hence the strerror on result.
        const int result = ::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ);
        if (result != 0) {
            // A constructor that throws gets no destructor call. This matters because kill with
            // the id 0 would hit the whole process group of the test.
            throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(result));
        }
    }
    ~ChildProcess()
    {
        // Once collected, the id may belong to another process, so it must not be signalled again.
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap();
        }
    }
    // A copy would kill and collect the same id a second time.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] Pid pid() const { return Pid(static_cast<std::uint32_t>(m_pid)); }

    // Waits for the end without collecting it: the child stays a zombie.
    void waitForEndKeepingZombie() const
    {
        test_support::ChildWatchdog watchdog("the child that should end");
        watchdog.watch(m_pid);
        // WNOWAIT leaves the status in place, so a later reap still finds the child.
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
        // Done while the zombie still holds the id. After a reap that id could be given to a
        // stranger.
        watchdog.stopWatching();
    }
    void reap()
    {
        int status = 0;
        // A signal can interrupt the wait before the child has ended, so that case alone is tried
        // again.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        m_reaped = true;
    }

private:
    pid_t m_pid = 0;
    bool m_reaped = false;
};

// Reads field 22 of the process's stat line. Answers 0 when the file cannot be read, as each
// extraction then fails and leaves the initial value.
std::uint64_t startTimeOf(Pid pid)
{
    std::ifstream file("/proc/" + std::to_string(pid.value()) + "/stat");
    std::string text;
    std::getline(file, text);
    // The second field is the program's name in parentheses and may itself contain spaces or
    // parentheses, so counting starts after the last closing one, at field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    // Skips fields 3 to 21, which leaves field 22 as the next to be read.
    for (int number = 3; number < 22; ++number) {
        fields >> field;
    }
    std::uint64_t startTime = 0;
    fields >> startTime;
    return startTime;
}

TEST(ProcessQueries, currentPidIsThisProcess)
{
    EXPECT_EQ(currentPid().value(), static_cast<std::uint32_t>(::getpid()));
}

TEST(ProcessQueries, currentProcessPathIsTheTargetOfTheExecutableLink)
{
    EXPECT_EQ(currentProcessPath(), std::filesystem::read_symlink("/proc/self/exe").string());
    // Equal addresses show that both calls refer to one stored string instead of building a new
    // one.
    EXPECT_EQ(&currentProcessPath(), &currentProcessPath());
    EXPECT_EQ(processImagePath(currentPid()), currentProcessPath());
}

TEST(ProcessQueries, processImagePathOfAChildIsItsExecutable)
{
    ChildProcess child({"/bin/sleep", "30"});
    // The kernel's link names the resolved file, so a /bin/sleep that is itself a symbolic link
    // has to be resolved before comparing.
    EXPECT_EQ(processImagePath(child.pid()), std::filesystem::canonical("/bin/sleep").string());
}

TEST(ProcessQueries, isProcessRunningTellsLiveProcessesFromEndedOnes)
{
    EXPECT_FALSE(isProcessRunning(Pid()));
    EXPECT_TRUE(isProcessRunning(currentPid()));

    ChildProcess sleeping({"/bin/sleep", "30"});
    EXPECT_TRUE(isProcessRunning(sleeping.pid()));

    ChildProcess ended({"/bin/true"});
    // The zombie keeps its entry in the process table, so a query that only asked whether the id
    // exists would call it running.
    ended.waitForEndKeepingZombie();
    EXPECT_FALSE(isProcessRunning(ended.pid())) << "an unreaped child has ended all the same";
    ended.reap();
    EXPECT_FALSE(isProcessRunning(ended.pid()));
}

TEST(ProcessQueries, elevationIsTheEffectiveUserIdZero)
{
    EXPECT_EQ(isProcessElevated(currentPid()), ::geteuid() == 0);
    EXPECT_EQ(isCurrentProcessElevated(), ::geteuid() == 0);
    // The child inherits the effective user of the test, so both must get the same answer, whether
    // or not the tests run as root.
    ChildProcess child({"/bin/sleep", "30"});
    EXPECT_EQ(isProcessElevated(child.pid()), ::geteuid() == 0);
}

// The first query fills the cache; the query after the child's end must throw and also drop the
// entry.
TEST(ProcessQueries, anEndedChildIsANonExistentProcessAndLeavesTheCache)
{
    ChildProcess child({"/bin/sleep", "30"});
    const Pid pid = child.pid();
    // The start time tells this process from a later one with the same id. It is read now because
    // the stat file goes away with the process.
    const ProcessIdentity identity{pid, startTimeOf(pid)};
    (void)isProcessElevated(pid);
    // A slot equal to slotCount means not found, so this proves that there is an entry to lose.
    ASSERT_NE(processElevationCache().slotOf(identity), ElevationCache::slotCount);

    ::kill(static_cast<pid_t>(pid.value()), SIGKILL);
    // Collected before the next query, because a zombie still exists and would not give this
    // error.
    child.reap();

    try {
        (void)isProcessElevated(pid);
        FAIL() << "no error for an ended process";
    } catch (const NonExistentProcessError& error) {
        EXPECT_EQ(error.message(),
            fmt::format("The process {} no longer exists.\nSpecific Reason: Will not proceed with process elevation "
                        "determination.",
                pid));
        EXPECT_FALSE(error.hasExitCode());
    }
    EXPECT_EQ(processElevationCache().slotOf(identity), ElevationCache::slotCount);

    try {
        (void)processImagePath(pid);
        FAIL() << "no error for an ended process";
    } catch (const NonExistentProcessError& error) {
        EXPECT_EQ(error.message(),
            fmt::format(
                "The process {} no longer exists.\nSpecific Reason: Will not proceed with process path determination.",
                pid));
    }
}

TEST(ProcessQueries, processImagePathOfAZombieIsAProcessError)
{
    ChildProcess child({"/bin/true"});
    child.waitForEndKeepingZombie();
    try {
        (void)processImagePath(child.pid());
        FAIL() << "a zombie has no executable to name";
    } catch (const NonExistentProcessError&) {
        FAIL() << "a zombie still exists";
    } catch (const ProcessError& error) {
        EXPECT_TRUE(error.message().starts_with(
            fmt::format("Failed to find the valid path for the process: {}. Error: ", child.pid())));
    }
}

// Linux gives threads ids from the same range as processes and answers kill and /proc lookups for
// them, so a simple existence check would take this thread for a process.
TEST(ProcessQueries, anIdThatOnlyNamesAThreadOfThisProcessIsNoProcess)
{
    std::atomic<std::uint32_t> threadId{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        threadId = static_cast<std::uint32_t>(::syscall(SYS_gettid));
        // Keeps the thread alive during the queries, as the id of a finished thread would prove
        // nothing.
        while (!stop) {
            std::this_thread::yield();
        }
    });
    // Not fatal on purpose: returning here would destroy a joinable thread and end the test
    // program.
    EXPECT_TRUE(test_support::pollUntil([&threadId] { return threadId != 0; }));
    EXPECT_TRUE(isProcessRunning(currentPid()));
    EXPECT_FALSE(isProcessRunning(Pid(threadId.load())));
    EXPECT_THROW((void)isProcessElevated(Pid(threadId.load())), NonExistentProcessError);
    stop = true;
    worker.join();
}

TEST(ProcessQueries, isRunningAsSystemOnlyForRootThatNoUserStarted)
{
    // Cleared for both blocks, so that SUDO_UID alone decides between them.
    const ScopedEnvironmentVariable pkexec("PKEXEC_UID", std::nullopt);
    {
        const ScopedEnvironmentVariable sudo("SUDO_UID", std::nullopt);
        EXPECT_EQ(isRunningAsSystem(), ::geteuid() == 0);
    }
    {
        const ScopedEnvironmentVariable sudo("SUDO_UID", "1000");
        EXPECT_FALSE(isRunningAsSystem());
    }
}

TEST(ProcessQueries, isRunningAsSystemLogsItsAnswer)
{
    const test_support::DefaultLoggerCapture capture;
    // Makes the answer false for root and ordinary users alike, so the expected line does not
    // depend on who runs the tests.
    const ScopedEnvironmentVariable sudo("SUDO_UID", "1000");
    (void)isRunningAsSystem();
    EXPECT_TRUE(capture.contains("Current process is not run by SYSTEM. Code: 0"));
}

// A filled buffer may hold a cut-off target, so the read is repeated with twice the size. The
// target has 1000 characters: 260 and 520 are filled, 1040 leaves room and ends the loop.
TEST(ReadGrowingLink, doublesTheBufferWhileTheTargetFillsIt)
{
    const std::string target = "/" + std::string(999, 'a');
    std::vector<std::size_t> sizes;
    const std::string read = internals::readGrowingLink([&](char* buffer, std::size_t size) {
        sizes.push_back(size);
        // Cuts the target silently and returns the number of characters copied, as readlink does.
        const std::size_t count = std::min(size, target.size());
        target.copy(buffer, count);
        return static_cast<long>(count);
    });
    EXPECT_EQ(read, target);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{260, 520, 1040}));
}

TEST(ReadGrowingLink, failuresAreProcessErrors)
{
    std::size_t lastSize = 0;
    try {
        (void)internals::readGrowingLink([&](char*, std::size_t size) {
            lastSize = size;
            // Claims a full buffer each time, so the size doubles until the limit: 260 doubled
            // eight times is 66560, the last size tried.
            return static_cast<long>(size);
        });
        FAIL() << "no error for a target that never fits";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.message(), "Getting the current process path exceeded the maximum.");
        EXPECT_EQ(lastSize, 66560U);
    }

    try {
        (void)internals::readGrowingLink([](char*, std::size_t) {
            // Set before returning -1, as a failing system call would, since the message takes its
            // code from errno.
            errno = EACCES;
            return -1L;
        });
        FAIL() << "no error for a failed read";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.message(), fmt::format("Could not get current process path, error code: {}.", EACCES));
    }
}

} // namespace
} // namespace zel::process_launching
