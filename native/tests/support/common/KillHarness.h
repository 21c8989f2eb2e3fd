#pragma once

// Stops an operation at each of its system calls in turn, to show what a crash or a kill at that
// moment leaves on disk. The operation runs in a child process traced with ptrace, which is killed
// (SIGKILL) on entry to the chosen system call, before the call takes effect. The child is a new
// run of the test program (ProgramEntries.h), never a forked copy of the test process, whose
// threads it would not have: the operation is registered under a name, made in the child from the
// scenario's arguments, and counted from then on. Only the calls of the thread that runs it count:
// it must start no thread or process whose calls matter.
//
//     // At namespace scope of the test file: what the child runs, made from its arguments.
//     const test_support::KillOperationEntry moveEntry{"move a folder", [](const test_support::EntryArguments& paths) {
//         return [paths] { move(paths.at(0), paths.at(1)); };
//     }};
//     ...
//     test_support::killAtEachSystemCall({prepare, {"move a folder", {from, to}}, check});

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ProgramEntries.h"
#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zel::test_support {

// The system call a run was killed at.
struct KillPoint {
    // Among the counted system calls of the complete run, from 1.
    std::size_t index = 0;
    std::size_t count = 0;
    // Its name ("renameat2"), or "#" and its number.
    std::string systemCall;
};

struct KillRun {
    // Empty for a run that was not killed.
    std::optional<KillPoint> killedAt;

    [[nodiscard]] bool completed() const noexcept { return !killedAt.has_value(); }
    // "killed at system call 3 of 17 (renameat2)" or "run to completion", for failure messages.
    [[nodiscard]] std::string describe() const;
};

// An operation that kill scenarios name, registered as a static object of a test file. In the
// child, make runs first with the scenario's arguments, uncounted: it builds what the operation
// needs (a client, a manager that has asked the test's server), on paths and addresses the
// arguments give, since nothing of the test process is there. Its answer is the operation, which
// is counted and killed. A make that throws or fails a test assertion fails the test. The
// operation's throwing or failed assertions (written to the child's standard error) fail the
// complete run.
class KillOperationEntry {
public:
    using Make = std::function<std::function<void()>(const EntryArguments& arguments)>;
    KillOperationEntry(const std::string& name, Make make);

private:
    ProgramEntry m_entry;
};

// A registered operation with the arguments for its make.
struct KillOperation {
    std::string name;
    EntryArguments arguments;
};

struct KillScenario {
    // Builds the starting state afresh; runs in this process before every run.
    std::function<void()> prepare;
    // What is killed; runs in the child.
    KillOperation operation;
    // Looks at what the run left, with test assertions; runs in this process after every run,
    // inside a trace that names the kill point.
    std::function<void(const KillRun&)> check;
};

struct KillOptions {
    // Kill points only at the system calls that can change a file system (opening for writing,
    // writing other than to the standard streams, renaming, linking, removing, making, changing
    // permissions, owners or times): a kill at any other call leaves what a kill at the next one of
    // these leaves. False: at every system call.
    bool fileSystemChangesOnly = true;
    // Beyond this many counted calls the kill points are spread evenly over them, the first and
    // the last always among them, so that a long operation stays quick to test.
    std::size_t maximumKillPoints = 400;
    // A run that outlives this has its stacks written and is killed, which fails the test.
    std::chrono::milliseconds runLimit = childWaitLimit;
};

// Runs the scenario once to completion, then once killed at each kill point, and answers the
// number of runs that were killed. A child that cannot be traced or a complete run that fails is a
// test failure.
std::size_t killAtEachSystemCall(const KillScenario& scenario, const KillOptions& options = {});

// Prepares and runs the operation once, killed at the counted call given (as a kill point of
// killAtEachSystemCall names it), to look at what that kill leaves. True when the run was killed.
bool killOnceAt(const std::function<void()>& prepare, const KillOperation& operation, std::size_t killAt,
    const KillOptions& options = {});

// A real program killed in the same way, for operations that run on threads of their own: every
// thread of the program is traced and their calls that can change a file system are counted
// together, writes only to files other than ".log" files (so that log lines do not crowd out the
// steps). The program is killed as a whole. Processes that it starts run to their end uncounted.
// Since the threads' order varies, two runs may count a little differently: the kill points are
// spread over the count of the complete run, and a run that ends before its point is checked as
// complete.
struct ProgramKillScenario {
    std::function<void()> prepare;
    std::string program;
    std::vector<std::string> arguments;
    std::string workingFolder;
    // Runs after every run; the program's console output is discarded.
    std::function<void(const KillRun&)> check;
    // A run that outlives this has its stacks written and is killed, which fails the test.
    std::chrono::milliseconds runLimit = childWaitLimit;
    // What the program's environment differs in from this process's.
    EnvironmentChanges environment = {};
    // Where not empty, only the calls that name a file whose absolute path starts with this count
    // (by a path, or by the descriptor written to): the steps of one file's writes among all the
    // program does.
    std::string countedFilesPrefix = {};
};

std::size_t killProgramAtEachSystemCall(const ProgramKillScenario& scenario, std::size_t maximumKillPoints);

// Prepares and runs the program once, killed at the counted call given (as a kill point of
// killProgramAtEachSystemCall names it), to give a later run what that kill leaves; the check is
// not run. True when the run was killed.
bool killProgramOnceAt(const ProgramKillScenario& scenario, std::size_t killAt);

// When a worker of killProgramAtEachSystemCallInWorkers counts as hung: once it has told of no
// finished run for the limit, on the clock given (a test of the harness moves one by hand).
struct WorkerSilence {
    const fundamentals::SteadyClock* clock = &fundamentals::processSteadyClock();
    // Each run is bounded by its runLimit; writing the stacks of an overdue one takes a while more.
    std::chrono::milliseconds limit = childWaitLimit * 3;
};

// The same on several worker threads of this process at once, each given its share of the kill
// points (and a complete run of its own). A worker first asks scenarioOfWorker for its scenario,
// which must give it folders of its own; the scenario's functions then run on the worker's thread,
// beside the others': they may touch nothing process-wide (the environment, the working folder,
// the umask, an object that is not thread-safe), and give the worker's programs what differs for
// them through the scenario's environment. A failure in a worker is printed there and fails the test
// here; a worker that stops telling of finished runs for the silence's limit ends the test program,
// naming it, since a thread cannot be ended. Workers that go on telling of runs are never ended,
// however long they take in all.
std::size_t killProgramAtEachSystemCallInWorkers(
    const std::function<ProgramKillScenario(std::size_t worker)>& scenarioOfWorker, std::size_t maximumKillPoints,
    std::size_t workers, const WorkerSilence& silence = {});

} // namespace zel::test_support
