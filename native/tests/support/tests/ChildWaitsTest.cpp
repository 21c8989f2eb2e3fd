// Every wait of the test support on a child ends: a child that never ends is reported with its
// stacks, killed with its own children once its bound has passed, and fails the test that waited,
// naming it.

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/ProcessWatch.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"

#include <QtCore/QProcess>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

using namespace std::chrono_literals;

constexpr auto bound = 1s;
// Past the bound, gdb loads the stacks of each process of the family before the kill: a while on a
// loaded machine, at most the 90 s that the stack writer allows it for each of the two.
constexpr auto reportTime = 240s;

// A stack that gdb can name.
[[noreturn]] __attribute__((noinline)) void neverEndingChild()
{
    for (;;) {
        ::pause();
    }
}

// A child that starts a grandchild and then, like it, never ends; the grandchild's id is written
// to the pipe.
pid_t startNeverEndingFamily(pid_t& grandchild)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t own = ::fork();
        if (own == 0) {
            neverEndingChild();
        }
        (void)!::write(channel[1], &own, sizeof own);
        neverEndingChild();
    }
    ::close(channel[1]);
    grandchild = -1;
    if (::read(channel[0], &grandchild, sizeof grandchild) != static_cast<ssize_t>(sizeof grandchild)) {
        grandchild = -1;
    }
    ::close(channel[0]);
    return child;
}

// What a wait reported: the failures it gave the test, what it wrote on the standard error
// (gdb writes there too, so the descriptor itself is redirected), and how long it took.
struct Report {
    std::vector<std::string> failures;
    std::string standardError;
    std::chrono::steady_clock::duration took{};

    [[nodiscard]] bool failedNaming(const std::string& name) const
    {
        for (const std::string& failure : failures) {
            if (failure.find(name) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

Report reportOf(const std::function<void()>& wait)
{
    Report report;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        ADD_FAILURE() << "no file for the standard error";
        return report;
    }
    std::fflush(stderr);
    const int kept = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file), STDERR_FILENO);
    ::testing::TestPartResultArray failures;
    const auto start = std::chrono::steady_clock::now();
    {
        const ::testing::ScopedFakeTestPartResultReporter spy(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        wait();
    }
    report.took = std::chrono::steady_clock::now() - start;
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    for (int index = 0; index < failures.size(); ++index) {
        report.failures.emplace_back(failures.GetTestPartResult(index).message());
    }
    std::rewind(file);
    char buffer[4096];
    for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        report.standardError.append(buffer, read);
    }
    std::fclose(file);
    // Shown as well, as a hang in a real test would show it.
    std::cerr << report.standardError;
    return report;
}

bool gdbInstalled()
{
    return std::system("command -v gdb >/dev/null 2>&1") == 0;
}

TEST(ChildWaits, aChildThatEndsInTimeIsReapedWithItsStatusAndNothingReported)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(7);
    }
    std::optional<int> status;
    const Report report = reportOf([&] { status = waitForChild(child, "the quick child"); });

    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 7) << *status;
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.standardError, "");
    EXPECT_FALSE(processEntryExists(child));
}

TEST(ChildWaits, aChildThatNeverEndsIsReportedWithItsStacksAndKilledWithItsChildrenAfterItsBound)
{
    pid_t grandchild = -1;
    const pid_t child = startNeverEndingFamily(grandchild);
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    std::optional<int> status;
    const Report report = reportOf([&] { status = waitForChild(child, "the never-ending child", bound); });

    EXPECT_FALSE(status.has_value());
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_TRUE(report.failedNaming("the never-ending child (process " + std::to_string(child)
        + ") did not end within 1 s: its stacks are written above, and it was killed"))
        << report.failures[0];
    EXPECT_GE(report.took, bound);
    EXPECT_LT(report.took, bound + reportTime);
    // Both ended: the child reaped here, the grandchild left to whoever adopted it.
    EXPECT_FALSE(processEntryExists(child));
    EXPECT_TRUE(pollUntil([grandchild] { return hasEnded(grandchild); }));
    for (const pid_t each : {child, grandchild}) {
        EXPECT_NE(report.standardError.find("--- the stacks of process " + std::to_string(each)), std::string::npos)
            << report.standardError;
    }
    if (gdbInstalled()) {
        EXPECT_NE(report.standardError.find("neverEndingChild"), std::string::npos) << report.standardError;
    } else {
        EXPECT_NE(report.standardError.find("gdb is not installed"), std::string::npos) << report.standardError;
    }
}

TEST(ChildWaits, aQProcessThatNeverEndsIsReportedAndKilled)
{
    QProcess process;
    process.start(QStringLiteral("sleep"), {QStringLiteral("3600")});
    ASSERT_TRUE(process.waitForStarted());
    const auto pid = static_cast<pid_t>(process.processId());
    bool finished = true;
    const Report report = reportOf([&] { finished = waitForFinished(process, "the sleeping program", bound); });

    EXPECT_FALSE(finished);
    EXPECT_TRUE(report.failedNaming("the sleeping program (process " + std::to_string(pid) + ") did not end"));
    EXPECT_EQ(process.state(), QProcess::NotRunning);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_NE(report.standardError.find("--- the stacks of process " + std::to_string(pid)), std::string::npos)
        << report.standardError;
}

// GoogleTest's death tests wait for their child without a bound of their own.
TEST(ChildWaits, aDeathTestWhoseChildNeverEndsIsEndedByTheWatchdog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Report report = reportOf([] {
        ChildWatchdog watchdog("the never-ending death test", bound);
        watchdog.watchNewChildren();
        EXPECT_EXIT(neverEndingChild(), ::testing::ExitedWithCode(0), "");
    });

    EXPECT_TRUE(report.failedNaming("the never-ending death test (process "))
        << ::testing::PrintToString(report.failures);
    EXPECT_TRUE(report.failedNaming("did not end within 1 s"));
    EXPECT_LT(report.took, bound + reportTime);
    // GoogleTest holds this process's standard error while its child runs: the stacks show in the
    // death test's own failure, with what the child wrote.
    EXPECT_TRUE(report.failedNaming("--- the stacks of process ")) << ::testing::PrintToString(report.failures);
}

const KillOperationEntry neverEndingOperation{
    "never end", [](const EntryArguments&) { return [] { neverEndingChild(); }; }};

// The kill harness traces its child, so gdb cannot attach: the kernel's view stands in.
TEST(ChildWaits, aTracedRunOfTheKillHarnessThatNeverEndsIsEndedAfterItsLimit)
{
    std::size_t killed = 1;
    const Report report = reportOf([&] {
        KillOptions options;
        options.runLimit = bound;
        killed = killAtEachSystemCall({[] {}, {"never end", {}}, [](const KillRun&) {}}, options);
    });

    EXPECT_EQ(killed, 0U);
    ASSERT_EQ(report.failures.size(), 1U) << ::testing::PrintToString(report.failures);
    EXPECT_TRUE(report.failedNaming("the traced run of the operation (process ")) << report.failures[0];
    EXPECT_LT(report.took, bound + reportTime);
    EXPECT_NE(report.standardError.find("what the kernel shows of its threads"), std::string::npos)
        << report.standardError;
    EXPECT_NE(report.standardError.find("system call: "), std::string::npos) << report.standardError;
}

// The workers tell of each run they finish; a worker's overdue run fails the worker, and so the test.
TEST(ChildWaits, workersOfTheKillHarnessShareTheRunsAndEndTheirOverdueOnes)
{
    const TemporaryFolder folder;
    // A run that must pass gets the harness's own limit; only the hangs get the short bound.
    const auto scenarioOf = [&folder](const std::string& command, std::chrono::milliseconds runLimit = childWaitLimit) {
        return [&folder, command, runLimit](std::size_t worker) {
            // Each worker in a folder of its own.
            const std::string own = folder.filePath(std::to_string(worker));
            ProgramKillScenario scenario;
            scenario.prepare = [own] { std::filesystem::create_directories(own); };
            scenario.program = "/bin/sh";
            scenario.arguments = {"-c", command};
            scenario.workingFolder = own;
            scenario.check = [](const KillRun&) {};
            scenario.runLimit = runLimit;
            return scenario;
        };
    };

    std::size_t killed = 0;
    const Report writes = reportOf([&] {
        killed = killProgramAtEachSystemCallInWorkers(scenarioOf("echo a > one; echo b > two; rm one two"), 6, 2);
    });
    EXPECT_TRUE(writes.failures.empty()) << ::testing::PrintToString(writes.failures);
    EXPECT_GT(killed, 0U);

    const Report hangs
        = reportOf([&] { killed = killProgramAtEachSystemCallInWorkers(scenarioOf("sleep 3600", bound), 6, 2); });
    EXPECT_EQ(killed, 0U);
    EXPECT_TRUE(hangs.failedNaming("worker 0 found failures")) << ::testing::PrintToString(hangs.failures);
    EXPECT_TRUE(hangs.failedNaming("worker 1 found failures"));
    EXPECT_NE(hangs.standardError.find("the traced run of /bin/sh (process "), std::string::npos)
        << hangs.standardError;
    EXPECT_LT(hangs.took, bound + reportTime);

    // A worker whose scenario throws ends there with the reason: the exception does not end the
    // test program, and the other workers go on.
    const Report throws = reportOf([&] {
        killed = killProgramAtEachSystemCallInWorkers(
            [&](std::size_t worker) {
                ProgramKillScenario scenario = scenarioOf("echo a > one")(worker);
                scenario.check = [](const KillRun&) { throw std::runtime_error("the check threw"); };
                return scenario;
            },
            6, 2);
    });
    EXPECT_TRUE(throws.failedNaming("worker 1 found failures")) << ::testing::PrintToString(throws.failures);
    EXPECT_NE(throws.standardError.find("Worker 1 ended early: the check threw"), std::string::npos)
        << throws.standardError;
}

} // namespace
} // namespace zel::test_support
