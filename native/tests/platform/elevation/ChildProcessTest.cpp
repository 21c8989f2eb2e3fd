/*
 * Runs real children through spawnProcess and checks how their handles report, signal and reap
 * them. Many checks happen inside a shell script that exits 0 only when they hold, so the parent
 * just compares the status from wait. That status stays with the handle, and dropping a handle
 * still gets its child reaped.
 */
#include "platform/elevation/ChildProcess.h"

#include "platform/elevation/ElevationBackend.h"

#include "tests/support/common/ProcessWatch.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace platform::elevation {
namespace {

using zel::test_support::blocksInChildWaitSoon;
using zel::test_support::processEntryExists;
using zel::test_support::vanishesSoon;

ChildProcess shell(const std::string& script, const std::string& workingDirectory = {})
{
    return spawnProcess({"/bin/sh", "-c", script}, workingDirectory);
}

TEST(ChildProcessTest, waitTellsExitStatusFromDeathBySignal)
{
    struct Case {
        std::string script;
        // The first member tells death by signal, and the second is then the signal number instead
        // of the exit code: "exit 3" gives {false, 3}, a shell killing itself through $$ gives
        // {true, SIGKILL}.
        ExitStatus expected;
    };
    const Case cases[] = {
        {"exit 0", {false, 0}},
        {"exit 3", {false, 3}},
        {"exit 255", {false, 255}},
        {"kill -KILL $$", {true, SIGKILL}},
        {"kill -ABRT $$", {true, SIGABRT}},
    };
    for (const Case& each : cases) {
        const ChildProcess child = shell(each.script);
        EXPECT_EQ(child.wait(), each.expected) << each.script;
        // The status is kept: a second wait answers the same without touching the system.
        EXPECT_EQ(child.wait(), each.expected) << each.script;
        EXPECT_EQ(child.poll(), each.expected) << each.script;
    }
}

TEST(ChildProcessTest, killReachesARunningChildAndNotAReapedOne)
{
    const ChildProcess child = spawnProcess({"/bin/sleep", "30"}, {});
    EXPECT_FALSE(child.poll().has_value());
    EXPECT_TRUE(child.kill(SIGKILL));
    EXPECT_EQ(child.wait(), (ExitStatus{true, SIGKILL}));
    // Once reaped, the process id may belong to another process, so kill has to refuse.
    EXPECT_FALSE(child.kill(SIGKILL));
}

TEST(ChildProcessTest, killFromAnotherThreadEndsAWait)
{
    const ChildProcess child = spawnProcess({"/bin/sleep", "30"}, {});
    // The wait blocks this one thread, so its thread id is what the killer watches.
    const pid_t waiter = ::gettid();
    std::thread killer([copy = child, waiter] {
        // Once the wait has begun, so that the kill ends a wait rather than comes before one.
        EXPECT_TRUE(blocksInChildWaitSoon(waiter));
        // Sent even when the check above fails, since the wait would otherwise last the sleep's 30
        // seconds.
        copy.kill(SIGTERM);
    });
    EXPECT_EQ(child.wait(), (ExitStatus{true, SIGTERM}));
    killer.join();
}

TEST(ChildProcessTest, droppedChildrenAreReapedRunningOrEnded)
{
    pid_t running = 0;
    pid_t ended = 0;
    {
        const ChildProcess stillRunning = shell("sleep 0.2");
        running = stillRunning.pid();
        const ChildProcess alreadyEnded = shell("exit 0");
        ended = alreadyEnded.pid();
        // Poll has to notice the end without reaping, because the next line still expects the
        // zombie's entry.
        ASSERT_TRUE(zel::test_support::pollUntil([&alreadyEnded] { return alreadyEnded.poll().has_value(); }));
        EXPECT_TRUE(processEntryExists(ended)) << "an ended child stays a zombie until it is reaped";
    }
    // The ended child must be gone as soon as its handle is, while the running one can only be
    // reaped after it ends and so is given time.
    EXPECT_FALSE(processEntryExists(ended));
    EXPECT_TRUE(vanishesSoon(running));
}

TEST(ChildProcessTest, anEmptyHandleHoldsNothing)
{
    const ChildProcess none;
    EXPECT_FALSE(none.holdsChild());
    EXPECT_EQ(none.pid(), 0);
    EXPECT_FALSE(none.kill(SIGKILL));
    EXPECT_THROW(none.wait(), std::logic_error);
}

TEST(SpawnProcessTest, startsInTheWorkingDirectoryWithTheArgumentsUnchanged)
{
    const zel::test_support::TemporaryFolder folder;
    // After the script, "sh" becomes $0, the folder $1 and the quoted text $2. Both pwd -P and
    // canonical resolve symbolic links, so the two paths can be compared as text.
    const ChildProcess child = spawnProcess({"/bin/sh", "-c", R"sh(test "$(pwd -P)" = "$1" && test "$2" = 'a "b" c')sh",
                                                "sh", std::filesystem::canonical(folder.path()).string(), "a \"b\" c"},
        folder.path());
    EXPECT_EQ(child.wait(), (ExitStatus{false, 0}));
}

TEST(SpawnProcessTest, failuresCarryTheSystemsErrorNumber)
{
    const zel::test_support::TemporaryFolder folder;
    try {
        (void)spawnProcess({folder.filePath("missing-program")}, {});
        FAIL() << "no error";
    } catch (const StartError& error) {
        EXPECT_EQ(error.errorCode(), ENOENT);
    }
    // The program exists here, so ENOENT can only come from the working directory.
    try {
        (void)spawnProcess({"/bin/true"}, folder.filePath("missing-folder"));
        FAIL() << "no error";
    } catch (const StartError& error) {
        EXPECT_EQ(error.errorCode(), ENOENT);
    }
    EXPECT_THROW((void)spawnProcess({}, {}), StartError);
}

TEST(SpawnProcessTest, aSilentStartPutsTheStandardStreamsOnDevNull)
{
    SpawnOptions options;
    options.nullStreams = true;
    // The links are read under /proc/$$, the shell's own entry: readlink's standard output is the
    // pipe of the command substitution, so its own entry would not show /dev/null.
    const ChildProcess child = spawnProcessWith({"/bin/sh", "-c",
                                                    R"sh(for stream in 0 1 2; do
                                                       test "$(readlink /proc/$$/fd/$stream)" = /dev/null || exit 1
                                                   done)sh"},
        options);
    EXPECT_EQ(child.wait(), (ExitStatus{false, 0}));
}

TEST(SpawnProcessTest, givenEnvironmentReplacesTheCallers)
{
    // An empty HOME shows that the given list is not merged with the caller's variables.
    const ChildProcess child = spawnProcess(
        {"/bin/sh", "-c", R"sh(test "$ONLY" = here && test -z "$HOME")sh"}, {}, std::vector<std::string>{"ONLY=here"});
    EXPECT_EQ(child.wait(), (ExitStatus{false, 0}));
}

} // namespace
} // namespace platform::elevation
