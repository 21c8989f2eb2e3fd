#include "zel/lock_writers/ProcessStates.h"
#include "zel/lock_writers/LockWriters.h"
#include "zel/lock_writers/ProcessStarts.h"

#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/OtherKindsOfFile.h"
#include "tests/support/common/OwnMounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::lock_writers {
namespace {

// A child that sleeps until the object goes; it runs "sleep".
class Sleeper {
public:
    Sleeper()
    {
        char sleep[] = "sleep";
        char seconds[] = "600";
        char* arguments[] = {sleep, seconds, nullptr};
        EXPECT_EQ(::posix_spawnp(&m_process, "sleep", nullptr, nullptr, arguments, environ), 0);
        // Until it runs "sleep" rather than a copy of this program, with its command line in place: a
        // spawn returns once the new program is named, before its arguments are laid out.
        for (int look = 0; look < 2000 && !runsSleepWithItsArguments(); ++look) {
            ::usleep(1000);
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    ~Sleeper() { endAndReap(); }

    [[nodiscard]] pid_t process() const { return m_process; }

    // Ends it, leaving it a zombie until reaped.
    void end() const
    {
        ::kill(m_process, SIGKILL);
        siginfo_t ended{};
        EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(m_process), &ended, WEXITED | WNOWAIT), 0);
    }

    void endAndReap()
    {
        if (m_process > 0) {
            ::kill(m_process, SIGKILL);
            ::waitpid(m_process, nullptr, 0);
            m_process = -1;
        }
    }

private:
    [[nodiscard]] bool runsSleepWithItsArguments() const
    {
        std::ifstream commandLine("/proc/" + std::to_string(m_process) + "/cmdline");
        std::string first;
        return programOf(m_process).find("sleep") != std::string::npos && std::getline(commandLine, first, '\0')
            && first == "sleep";
    }

    pid_t m_process = -1;
};

timespec realNow()
{
    timespec now{};
    EXPECT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    return now;
}

TEST(ProcessStates, aProcessIsJudgedByWhatItRunsAndWhetherItEnded)
{
    Sleeper sleeper;
    EXPECT_EQ(processState(sleeper.process(), "sleep"), ProcessState::RunsTheProgram);
    EXPECT_EQ(processState(sleeper.process(), "/opt/zel/ZELupdater"), ProcessState::RunsAnotherProgram);
    sleeper.end();
    EXPECT_EQ(processState(sleeper.process(), "sleep"), ProcessState::Zombie);
    const pid_t ended = sleeper.process();
    sleeper.endAndReap();
    EXPECT_EQ(processState(ended, "sleep"), ProcessState::Gone);
    // Ids that name no process, or a group of them.
    EXPECT_EQ(processState(0, "sleep"), ProcessState::Gone);
    EXPECT_EQ(processState(-1, "sleep"), ProcessState::Gone);
}

// The system's first process runs no program of ours; where its program's link is hidden (always
// from another user, here from root too), its command line tells.
TEST(ProcessStates, theSystemsFirstProcessRunsAnotherProgram)
{
    EXPECT_EQ(processState(1, "ZELupdater"), ProcessState::RunsAnotherProgram);
    EXPECT_TRUE(test_support::checkUnprivileged([] {
        EXPECT_EQ(processState(1, "ZELupdater"), ProcessState::RunsAnotherProgram);
        return true;
    }));
}

// A lock naming a kernel thread (after a reboot, an id a killed program held may be one): it runs no
// program, whoever looks, and never throws.
TEST(ProcessStates, aKernelThreadRunsAnotherProgramForEveryUser)
{
    const pid_t thread = test_support::aKernelThread();
    if (thread == 0) {
        GTEST_SKIP() << "This process-id namespace shows no thread of the kernel.";
    }
    EXPECT_EQ(processState(thread, "ZELlauncher"), ProcessState::RunsAnotherProgram);
    EXPECT_EQ(processState(thread, "ZELlauncher", ProgramMatch::PathEndIgnoringCase), ProcessState::RunsAnotherProgram);
    EXPECT_EQ(programOf(thread), "");
    EXPECT_TRUE(test_support::checkUnprivileged([thread] {
        EXPECT_EQ(processState(thread, "ZELlauncher"), ProcessState::RunsAnotherProgram);
        EXPECT_EQ(programOf(thread), "");
        return true;
    }));
}

// The one answer of whether a program runs the one a lock names, for both kinds of lock.
TEST(ProcessStates, aProgramIsTheOneNamedByTheRuleOfItsKindOfLock)
{
    struct Case {
        std::string path;
        std::string program;
        bool sameFileName;
        bool pathEndIgnoringCase;
    };
    const Case cases[] = {
        {"/opt/zel/ZELlauncher", "ZELlauncher", true, true},
        {"/opt/zel/ZELlauncher", "/elsewhere/ZELlauncher", true, false},
        {"/opt/zel/zellauncher", "ZELlauncher", false, true},
        // Replaced by an update since it started.
        {"/opt/zel/ZELlauncher (deleted)", "ZELlauncher", true, true},
        {"/opt/zel/ZELlauncher.old", "ZELlauncher", false, false},
        {"/opt/zel/ZELupdater", "ZELlauncher", false, false},
        // A hidden link's command line may name it relatively.
        {"./ZELlauncher", "ZELlauncher", true, true},
        // Nothing shown: a thread of the kernel.
        {"", "ZELlauncher", false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.path + " / " + each.program);
        EXPECT_EQ(runsProgram(each.path, each.program, ProgramMatch::SameFileName), each.sameFileName);
        EXPECT_EQ(runsProgram(each.path, each.program, ProgramMatch::PathEndIgnoringCase), each.pathEndIgnoringCase);
    }
}

// Root's process seen by another user: its program's link is hidden, its command line is not.
TEST(ProcessStates, anotherUsersProcessIsJudgedByItsCommandLine)
{
    if (!test_support::runningAsRoot()) {
        GTEST_SKIP() << "Only root runs a process that another user of this test may look at.";
    }
    const Sleeper sleeper;
    EXPECT_TRUE(test_support::checkUnprivileged([&sleeper] {
        EXPECT_EQ(programOf(sleeper.process()).find("sleep"), 0U) << programOf(sleeper.process());
        EXPECT_EQ(processState(sleeper.process(), "sleep"), ProcessState::RunsTheProgram);
        EXPECT_EQ(processState(sleeper.process(), "ZELlauncher"), ProcessState::RunsAnotherProgram);
        return true;
    }));
}

// Where /proc shows nothing (a sandbox's empty /proc, in a mount namespace of a thread of its own),
// a process that exists is hidden, and this process's start is unknown.
TEST(ProcessStates, aProcessThatProcShowsNothingOfIsHidden)
{
    if (!test_support::runningAsRoot()) {
        GTEST_SKIP() << "Only root mounts /proc anew here.";
    }
    const Sleeper sleeper;
    std::thread([&sleeper] {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(::mount("none", "/proc", "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
        EXPECT_EQ(processState(sleeper.process(), "sleep"), ProcessState::Hidden);
        EXPECT_FALSE(processStart(sleeper.process()).has_value());
        EXPECT_FALSE(thisProcessStart().has_value());
    }).join();
}

// Under a /proc mounted with hidepid, another user sees nothing of root's process and may not signal
// it: it is hidden. A lock that any user's program may write (a settings lock) stays beside it; one
// in the user's own folder names no process of the user's.
TEST(LockWriters, aProcessHiddenFromAnotherUserKeepsOnlyALockAnyUserMayWrite)
{
    if (!test_support::runningAsRoot()) {
        GTEST_SKIP() << "Only root mounts /proc anew and keeps a process of another user.";
    }
    const Sleeper sleeper;
    for (const int hidepid : {1, 2}) {
        const std::string skipped = test_support::onProcHidingOtherUsers(hidepid, [&sleeper, hidepid] {
            EXPECT_TRUE(test_support::checkUnprivileged([&sleeper, hidepid] {
                SCOPED_TRACE("hidepid=" + std::to_string(hidepid));
                const ThisProcess self = thisProcess();
                const timespec now = realNow();
                EXPECT_EQ(processState(sleeper.process(), "sleep"), ProcessState::Hidden);
                EXPECT_FALSE(isLeftBehind(sleeper.process(), "sleep", now, self, systemQueries()));
                EXPECT_TRUE(isLeftBehind(sleeper.process(), "sleep", now, self,
                    systemQueries(ProgramMatch::SameFileName, LockOwners::ThisUser)));
                return true;
            }));
        });
        if (!skipped.empty()) {
            GTEST_SKIP() << skipped;
        }
    }
}

TEST(ProcessStarts, aProcessStartsOnTheClockOfFileTimes)
{
    const timespec before = realNow();
    const Sleeper sleeper;
    const timespec after = realNow();
    const auto started = processStart(sleeper.process());
    ASSERT_TRUE(started.has_value());
    // Within a tick of the system's clock.
    EXPECT_FALSE(isOlderThan(started, before));
    EXPECT_FALSE(isEarlier(after, *started));
    const auto self = thisProcessStart();
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(isEarlier(*self, *started));
    EXPECT_EQ(processStart(::getpid())->tv_sec, self->tv_sec);
}

// The judgement of the real processes: a lock made before a process of its program started is not
// that process's; one it may have made is.
TEST(LockWriters, aLockIsLeftBehindByWhatTheSystemShowsOfItsWriter)
{
    const timespec anHourAgo{realNow().tv_sec - 3600, 0};
    const Sleeper sleeper;
    const ThisProcess self = thisProcess();
    EXPECT_TRUE(isLeftBehind(sleeper.process(), "sleep", anHourAgo, self, systemQueries()));
    EXPECT_FALSE(isLeftBehind(sleeper.process(), "sleep", realNow(), self, systemQueries()));
    EXPECT_TRUE(isLeftBehind(sleeper.process(), "ZELlauncher", realNow(), self, systemQueries()));
    EXPECT_TRUE(isLeftBehind(self.process, "any", anHourAgo, self, systemQueries()));
    EXPECT_FALSE(isLeftBehind(self.process, "any", realNow(), self, systemQueries()));
}

} // namespace
} // namespace zel::lock_writers
