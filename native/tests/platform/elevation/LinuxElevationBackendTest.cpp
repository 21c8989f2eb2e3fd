/*
 * Runs real child processes through the elevation backend and checks what it reports and what the
 * started program receives. The first tests compare the command lines, environments and user ids
 * worked out by plain functions. The next ones put a fake elevator in the place of the prompt and
 * read the outcome, the error code and the child's exit status. The last group goes through a
 * table of start functions, each of which starts a lister program that writes what it inherited to
 * a record file. A record is read after the child has been waited for, since it may be incomplete
 * before.
 */
#include "platform/elevation/LinuxElevationBackend.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/inherited_descriptors/OpenDescriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace platform::elevation {
namespace {

using Strings = std::vector<std::string>;
using zel::test_support::ScopedEnvironmentVariable;

// The fake elevator sleeps 50 ms before it acts, so the 2 ms given here is much shorter than the
// simulated prompt.
LinuxElevationBackend backendWithFakeElevator()
{
    HelperPrograms programs;
    programs.elevator = ZEL_FAKE_ELEVATOR;
    return LinuxElevationBackend(programs, std::chrono::milliseconds(2));
}

TEST(LinuxElevationBackendTest, elevatedCommandPassesTheArgumentsUnchangedAfterTheAbsoluteProgram)
{
    // The values are ones that quoting or splitting would damage: a space, a backslash, quotes and
    // an empty last argument. "--user" is also an option of pkexec itself, so it must stay behind
    // the program's path to reach the program. The folder "/tmp" has no place in the command.
    const StartRequest request{"/opt/zel/ZELupdater", {"/silent", "/path=C:\\a b", "\"quoted\"", "--user", ""}, "/tmp"};
    EXPECT_EQ(elevatedCommand("/usr/bin/pkexec", request),
        (Strings{"/usr/bin/pkexec", "/opt/zel/ZELupdater", "/silent", "/path=C:\\a b", "\"quoted\"", "--user", ""}));

    // A relative program (even one that looks like an option) becomes an absolute path.
    const Strings relative = elevatedCommand("/usr/bin/pkexec", {"--version", {}, {}});
    // In a working folder /work the result would be "/work/--version", which pkexec can't take for
    // its own option.
    EXPECT_EQ(relative.at(1), (std::filesystem::current_path() / "--version").string());
    // An empty argument list adds nothing, not even an empty string, which the program would see
    // as an argument.
    EXPECT_EQ(relative.size(), 2u);
}

TEST(LinuxElevationBackendTest, userSwitchCommandNamesTheUsersIdsAndEndsItsOptions)
{
    // The user id and the group id differ so that swapping them would fail the comparison.
    const User user{1000, 1001, "player", "/home/player", "/bin/bash"};
    EXPECT_EQ(userSwitchCommand("/usr/bin/setpriv", user, {"/opt/zel/ZELupdater", {"/displayError", "a b"}, {}}),
        (Strings{"/usr/bin/setpriv", "--reuid=1000", "--regid=1001", "--init-groups", "--", "/opt/zel/ZELupdater",
            "/displayError", "a b"}));
}

TEST(LinuxElevationBackendTest, userEnvironmentTakesHomeAndNamesFromTheAccount)
{
    const User user{1000, 1000, "player", "/home/player", "/bin/bash"};
    // "HOMEX" begins with "HOME" but is kept, so names must be compared up to the "=". Kept
    // entries come first in their old order and the account's four follow. SHELL is added although
    // the given environment has none.
    EXPECT_EQ(userEnvironment(user, {"HOME=/root", "DISPLAY=:0", "USER=root", "HOMEX=kept", "LOGNAME=root"}),
        (Strings{"DISPLAY=:0", "HOMEX=kept", "HOME=/home/player", "USER=player", "LOGNAME=player", "SHELL=/bin/bash"}));
}

TEST(LinuxElevationBackendTest, invokingUserIdComesFromSudoThenPkexec)
{
    // A null pointer stands for an unset variable, as getenv returns it.
    struct Case {
        const char* sudo;
        const char* pkexec;
        std::optional<uid_t> expected;
    };
    // "0" in the sudo value names root, not an invoking user, so {"0", "1001"} goes on to 1001.
    // "12x" must not be read as 12, and "-5" must not wrap round to a large id, since uid_t is
    // unsigned.
    const Case cases[] = {
        {"1000", nullptr, 1000},
        {nullptr, "1001", 1001},
        {"1000", "1001", 1000},
        {"0", "1001", 1001},
        {"12x", nullptr, std::nullopt},
        {"", "", std::nullopt},
        {"-5", nullptr, std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& each : cases) {
        // Streaming a null const char* is undefined, so unset values are printed as "(none)".
        EXPECT_EQ(invokingUserId(each.sudo, each.pkexec), each.expected)
            << (each.sudo ? each.sudo : "(none)") << " / " << (each.pkexec ? each.pkexec : "(none)");
    }
}

TEST(LinuxElevationBackendTest, aDismissedPromptIsDeclinedAndOtherRefusalsFail)
{
    auto backend = backendWithFakeElevator();
    {
        // With a status set, the fake exits before it looks at the program, so /bin/true never
        // runs and 126 is the elevator's own exit status. pkexec uses 126 for a dismissed dialog.
        const ScopedEnvironmentVariable status("ZEL_FAKE_ELEVATOR_STATUS", "126");
        const ElevatedStart answer = backend.startElevated({"/bin/true", {}, {}});
        EXPECT_EQ(answer.outcome, ElevatedStart::Outcome::Declined);
        EXPECT_FALSE(answer.child.holdsChild());
    }
    {
        const ScopedEnvironmentVariable status("ZEL_FAKE_ELEVATOR_STATUS", "127");
        const ElevatedStart answer = backend.startElevated({"/bin/true", {}, {}});
        EXPECT_EQ(answer.outcome, ElevatedStart::Outcome::Failed);
        // Here the error code is the elevator's exit status; when the elevator can't be started at
        // all it is an errno value instead.
        EXPECT_EQ(answer.errorCode, 127);
    }
}

TEST(LinuxElevationBackendTest, anAcceptedPromptHandsOverTheProgramsOwnProcess)
{
    auto backend = backendWithFakeElevator();

    // This program can end almost as soon as it has replaced the elevator, in the same process.
    // Its exit status 7 must still count as the program's result and not as a refusal by the
    // elevator.
    const ElevatedStart quick = backend.startElevated({"/bin/sh", {"-c", "exit 7"}, {}});
    ASSERT_EQ(quick.outcome, ElevatedStart::Outcome::Started);
    // The first field tells whether a signal ended the process; the second is the exit status, or
    // the signal's number.
    EXPECT_EQ(quick.child.wait(), (ExitStatus{false, 7}));

    // A program that keeps running is reported as soon as it has replaced the prompt.
    const ElevatedStart lasting = backend.startElevated({"/bin/sleep", {"30"}, {}});
    ASSERT_EQ(lasting.outcome, ElevatedStart::Outcome::Started);
    // An empty poll shows that the answer came while the program was still running, not after its
    // 30 seconds.
    EXPECT_FALSE(lasting.child.poll().has_value());
    // Ends the sleep early; the wait below then collects the child, so none is left behind.
    lasting.child.kill(SIGKILL);
    EXPECT_EQ(lasting.child.wait(), (ExitStatus{true, SIGKILL}));
}

TEST(LinuxElevationBackendTest, aProgramNamedLikeTheCallerIsSeenOnceItRunsAsAnotherUser)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing the real user id needs root";
    }
    // The elevator and the program both carry this process's name (as when the updater elevates
    // itself), so only the change of user tells that the prompt was answered.
    std::string ownName;
    // The kernel keeps at most 15 bytes of the name here, and getline drops the newline after it.
    std::getline(std::ifstream("/proc/self/comm"), ownName);
    const zel::test_support::TemporaryFolder folder;
    std::filesystem::create_directory(folder.filePath("elevator"));
    std::filesystem::create_directory(folder.filePath("program"));
    // Two folders are needed because both links have the same file name. On exec the kernel takes
    // the process name from the last part of the path used, so a link gives the fake and sleep
    // this name whatever their targets are called.
    const std::string elevator = folder.filePath("elevator/" + ownName);
    const std::string program = folder.filePath("program/" + ownName);
    std::filesystem::create_symlink(ZEL_FAKE_ELEVATOR, elevator);
    std::filesystem::create_symlink("/bin/sleep", program);
    HelperPrograms programs;
    programs.elevator = elevator;
    LinuxElevationBackend backend(programs, std::chrono::milliseconds(2));

    // The fake changes its real user id to 65534 just before the exec and keeps root as its
    // effective id. The process's real user then differs from this test's.
    const ScopedEnvironmentVariable realUid("ZEL_FAKE_ELEVATOR_REAL_UID", "65534");
    const ElevatedStart answer = backend.startElevated({program, {"5"}, {}});
    ASSERT_EQ(answer.outcome, ElevatedStart::Outcome::Started);
    // If the change were noticed only at the program's end, the sleep of 5 seconds would be over
    // and poll would hold a status.
    EXPECT_FALSE(answer.child.poll().has_value()) << "reported only when the program had ended";
    answer.child.kill(SIGKILL);
    EXPECT_EQ(answer.child.wait(), (ExitStatus{true, SIGKILL}));
}

TEST(LinuxElevationBackendTest, aMissingElevatorFailsWithItsErrorNumber)
{
    const zel::test_support::TemporaryFolder folder;
    HelperPrograms programs;
    programs.elevator = folder.filePath("no-elevator");
    LinuxElevationBackend backend(programs);
    const ElevatedStart answer = backend.startElevated({"/bin/true", {}, {}});
    EXPECT_EQ(answer.outcome, ElevatedStart::Outcome::Failed);
    // The failed start has to come back as the errno value, not as the exit status of a child that
    // could not exec.
    EXPECT_EQ(answer.errorCode, ENOENT);
}

TEST(LinuxElevationBackendTest, startAsUserRunsTheProgramUnderTheUsersIds)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching users needs root";
    }
    const std::optional<User> nobody = lookUpUser(65534);
    if (!nobody) {
        GTEST_SKIP() << "no account with the id 65534";
    }
    LinuxElevationBackend backend;
    // The argument "sh" after the script becomes $0, so the group id is $1 and the home folder $2.
    // The script is passed unexpanded, so $HOME and both id calls are evaluated in the started
    // shell, under the new user.
    const ChildProcess child = backend.startAsUser(*nobody,
        {"/bin/sh",
            {"-c", R"sh(test "$(id -u)" = 65534 && test "$(id -g)" = "$1" && test "$HOME" = "$2")sh", "sh",
                std::to_string(nobody->gid), nobody->home},
            "/"});
    // The tests are joined with &&, so one wrong id or home makes the status nonzero.
    EXPECT_EQ(child.wait(), (ExitStatus{false, 0}));
}

// Every way the backend starts a program, each starting the descriptor lister with a record path;
// the backend must outlive them.
struct StartPath {
    // Used as the trace label and as the base of the record file names, so it must be unique and
    // valid as a file name.
    std::string name;
    std::function<ChildProcess(const std::string& record)> start;
};

// The functions hold copies of the two strings but a pointer to the backend, so they can be called
// after this returns, as long as the backend exists.
std::vector<StartPath> everyStartPath(LinuxElevationBackend& backend, const std::string& folder)
{
    const std::string lister = zel::test_support::descriptorListerProgram();
    // Capturing the reference by value would copy the backend, so the lambdas capture this
    // pointer.
    LinuxElevationBackend* const starter = &backend;
    return {
        {"plain",
            [starter, lister, folder](const std::string& record) {
                return starter->start({lister, {record}, folder});
            }},
        {"elevated",
            [starter, lister](const std::string& record) {
                // ASSERT_EQ can't be used in a lambda that returns a value. After a failure here
                // the callers' holdsChild check stops the test.
                ElevatedStart answer = starter->startElevated({lister, {record}, {}});
                EXPECT_EQ(answer.outcome, ElevatedStart::Outcome::Started);
                return answer.child;
            }},
        {"document",
            [starter](const std::string& record) {
                return starter->openDocument({record, {}, {}});
            }},
        // As a start as another user passes the user's environment.
        {"own-environment",
            [lister](const std::string& record) {
                // The program gets this list as its environment, so the record variables that the
                // limit and signal tests set in this process must be copied into it. Unset ones
                // are skipped.
                Strings environment{"LANG=C"};
                for (const char* variable :
                    {zel::test_support::descriptorLimitRecordVariable, zel::test_support::signalStateRecordVariable}) {
                    if (const char* recordPath = std::getenv(variable)) {
                        environment.push_back(std::string(variable) + "=" + recordPath);
                    }
                }
                return spawnProcess({lister, record}, {}, environment);
            }},
        {"detached",
            [lister, folder](const std::string& record) {
                return startDetached({lister, {record}, folder});
            }},
        {"silent",
            [lister](const std::string& record) {
                SpawnOptions options;
                options.nullStreams = true;
                return spawnProcessWith({lister, record}, options);
            }},
    };
}

// The elevator is the fake, and the document opener the lister, which takes the document it opens
// for its record.
LinuxElevationBackend listingBackend()
{
    HelperPrograms programs;
    programs.elevator = ZEL_FAKE_ELEVATOR;
    programs.documentOpener = zel::test_support::descriptorListerProgram();
    return LinuxElevationBackend(programs, std::chrono::milliseconds(2));
}

TEST(LinuxElevationBackendTest, everyStartGivesTheProgramItsStandardStreamsOnly)
{
    using zel::test_support::descriptorRecords;
    // Declared before the starts so that the descriptors are open during each of them.
    const zel::test_support::InheritableDescriptors held;
    const zel::test_support::TemporaryFolder folder;
    const std::string& lister = zel::test_support::descriptorListerProgram();
    LinuxElevationBackend backend = listingBackend();

    // What a start that keeps nothing back would hand on: the held descriptors (and this test
    // runner's own), which the starts below must keep from the program.
    const std::string plainRecord = folder.filePath("system-start");
    // The quotes keep a record path with spaces as one argument for the shell. Without this check
    // the empty records below could also mean that there was nothing to inherit.
    ASSERT_EQ(std::system((lister + " '" + plainRecord + "'").c_str()), 0);
    ASSERT_EQ(descriptorRecords(plainRecord).size(), 1U);
    // At least, not exactly, because the test runner may have open descriptors of its own.
    EXPECT_GE(descriptorRecords(plainRecord).front().size(), held.numbers().size());

    for (const StartPath& each : everyStartPath(backend, folder.path())) {
        SCOPED_TRACE(each.name);
        const std::string record = folder.filePath(each.name);
        const ChildProcess child = each.start(record);
        ASSERT_TRUE(child.holdsChild());
        EXPECT_EQ(child.wait(), (ExitStatus{false, 0}));
        // The expected value is one record that is empty. A program that recorded nothing would
        // give no record at all, which does not compare equal.
        EXPECT_EQ(descriptorRecords(record), std::vector<Strings>{{}});
    }
}

// Started with a soft descriptor limit below the hard one, this process raises it as the programs
// do; what it starts gets the lower one back.
TEST(LinuxElevationBackendTest, everyStartGivesTheProgramTheSoftDescriptorLimitThisProcessWasStartedWith)
{
    // The limit belongs to the whole process, so changing it here would reach the tests that run
    // afterwards.
    zel::test_support::runInFreshProcess([] {
        const std::string started
            = std::to_string(zel::test_support::startAsTheProgramsWithALowerSoftDescriptorLimit());
        const zel::test_support::TemporaryFolder folder;
        LinuxElevationBackend backend = listingBackend();
        for (const StartPath& each : everyStartPath(backend, folder.path())) {
            SCOPED_TRACE(each.name);
            const std::string limitRecord = folder.filePath(each.name + "-limit");
            // Set before the start so that the program inherits it, and renewed in each round so
            // that each start has a record file of its own.
            const ScopedEnvironmentVariable recorded(zel::test_support::descriptorLimitRecordVariable, limitRecord);
            const ChildProcess child = each.start(folder.filePath(each.name));
            ASSERT_TRUE(child.holdsChild());
            EXPECT_EQ(child.wait(), (ExitStatus{false, 0}));
            EXPECT_EQ(zel::test_support::softDescriptorLimitRecords(limitRecord), Strings{started});
        }
    });
}

// A crash's handling ignores SIGPIPE and SIGTTOU process-wide, an ignored signal stays ignored
// across an exec, and the starting thread's mask is kept: what every start starts from a thread
// with SIGPIPE blocked has every signal at its default action and none blocked all the same.
TEST(LinuxElevationBackendTest, everyStartGivesTheProgramEverySignalAtItsDefaultAndNoneBlocked)
{
    // Signal actions are process-wide, so they are changed in a process that is given up
    // afterwards.
    zel::test_support::runInFreshProcess([] {
        (void)std::signal(SIGPIPE, SIG_IGN);
        (void)std::signal(SIGTTOU, SIG_IGN);
        const zel::test_support::TemporaryFolder folder;
        LinuxElevationBackend backend = listingBackend();
        // The signal mask belongs to a thread, so the block stays in this one. The join keeps the
        // folder and the backend, captured by reference, alive until it has finished.
        std::thread([&] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr), 0);
            // What a start that resets nothing hands on.
            const std::string plainRecord = folder.filePath("system-start-signals");
            {
                const ScopedEnvironmentVariable recorded(zel::test_support::signalStateRecordVariable, plainRecord);
                const std::string lister = zel::test_support::descriptorListerProgram();
                ASSERT_EQ(std::system((lister + " '" + folder.filePath("system-start") + "'").c_str()), 0);
            }
            // Shows that the ignored and blocked signals do reach a program when nothing resets
            // them; otherwise the equal records below would prove nothing.
            EXPECT_NE(zel::test_support::recordLines(plainRecord), Strings{zel::test_support::everySignalAtItsDefault});

            for (const StartPath& each : everyStartPath(backend, folder.path())) {
                SCOPED_TRACE(each.name);
                const std::string signalRecord = folder.filePath(each.name + "-signals");
                const ScopedEnvironmentVariable recorded(zel::test_support::signalStateRecordVariable, signalRecord);
                const ChildProcess child = each.start(folder.filePath(each.name));
                ASSERT_TRUE(child.holdsChild());
                EXPECT_EQ(child.wait(), (ExitStatus{false, 0}));
                EXPECT_EQ(
                    zel::test_support::recordLines(signalRecord), Strings{zel::test_support::everySignalAtItsDefault});
            }
        }).join();
    });
}

TEST(LinuxElevationBackendTest, aDetachedStartRunsInASessionOfItsOwn)
{
    const ChildProcess child = startDetached({"/bin/sleep", {"30"}, {}});
    // A session's id is the process id of its leader, so equality means the child leads its own.
    // The id is read without waiting, so the session must exist by the time startDetached returns.
    EXPECT_EQ(::getsid(child.pid()), child.pid());
    EXPECT_NE(::getsid(child.pid()), ::getsid(0));
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), (ExitStatus{true, SIGKILL}));
}

} // namespace
} // namespace platform::elevation
