#include "tests/support/common/KillHarness.h"

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/ExecArguments.h"
#include "tests/support/common/SystemCallFiles.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// Exit codes of the child, other than 0 for success.
constexpr int operationFailed = 1;
constexpr int notMade = 125;
constexpr int notTraceable = 126;
constexpr int notStarted = 127;

// The first argument of a kill operation's entry: which calls are kill points.
constexpr std::string_view fileSystemChangesMode = "changes";
constexpr std::string_view everyCallMode = "every";

// The kind of system call, for deciding whether it can change a file system.
enum class Kind {
    Changes,
    // open and openat: only with a flag that writes, creates or truncates.
    Opens,
    // Writes to a descriptor: not to the standard streams, where log lines go.
    Writes,
};

struct KnownCall {
    long number;
    const char* name;
    Kind kind;
    // Which argument holds the open flags or the descriptor.
    int argument;
};

// The calls that can change a file system. Some exist only on some architectures.
const std::vector<KnownCall>& knownCalls()
{
    static const std::vector<KnownCall> calls{
#ifdef SYS_open
        {SYS_open, "open", Kind::Opens, 1},
#endif
#ifdef SYS_creat
        {SYS_creat, "creat", Kind::Changes, 0},
#endif
#ifdef SYS_rename
        {SYS_rename, "rename", Kind::Changes, 0},
#endif
#ifdef SYS_renameat
        {SYS_renameat, "renameat", Kind::Changes, 0},
#endif
#ifdef SYS_unlink
        {SYS_unlink, "unlink", Kind::Changes, 0},
#endif
#ifdef SYS_rmdir
        {SYS_rmdir, "rmdir", Kind::Changes, 0},
#endif
#ifdef SYS_mkdir
        {SYS_mkdir, "mkdir", Kind::Changes, 0},
#endif
#ifdef SYS_mknod
        {SYS_mknod, "mknod", Kind::Changes, 0},
#endif
#ifdef SYS_symlink
        {SYS_symlink, "symlink", Kind::Changes, 0},
#endif
#ifdef SYS_link
        {SYS_link, "link", Kind::Changes, 0},
#endif
#ifdef SYS_chmod
        {SYS_chmod, "chmod", Kind::Changes, 0},
#endif
#ifdef SYS_chown
        {SYS_chown, "chown", Kind::Changes, 0},
#endif
#ifdef SYS_lchown
        {SYS_lchown, "lchown", Kind::Changes, 0},
#endif
#ifdef SYS_utimes
        {SYS_utimes, "utimes", Kind::Changes, 0},
#endif
#ifdef SYS_futimesat
        {SYS_futimesat, "futimesat", Kind::Changes, 0},
#endif
        {SYS_openat, "openat", Kind::Opens, 2},
        {SYS_openat2, "openat2", Kind::Changes, 0},
        {SYS_write, "write", Kind::Writes, 0},
        {SYS_writev, "writev", Kind::Writes, 0},
        {SYS_pwrite64, "pwrite64", Kind::Writes, 0},
        {SYS_pwritev, "pwritev", Kind::Writes, 0},
        {SYS_pwritev2, "pwritev2", Kind::Writes, 0},
        {SYS_copy_file_range, "copy_file_range", Kind::Changes, 0},
        {SYS_sendfile, "sendfile", Kind::Changes, 0},
        {SYS_splice, "splice", Kind::Changes, 0},
        {SYS_truncate, "truncate", Kind::Changes, 0},
        {SYS_ftruncate, "ftruncate", Kind::Changes, 0},
        {SYS_fallocate, "fallocate", Kind::Changes, 0},
        {SYS_renameat2, "renameat2", Kind::Changes, 0},
        {SYS_unlinkat, "unlinkat", Kind::Changes, 0},
        {SYS_mkdirat, "mkdirat", Kind::Changes, 0},
        {SYS_mknodat, "mknodat", Kind::Changes, 0},
        {SYS_symlinkat, "symlinkat", Kind::Changes, 0},
        {SYS_linkat, "linkat", Kind::Changes, 0},
        {SYS_fchmod, "fchmod", Kind::Changes, 0},
        {SYS_fchmodat, "fchmodat", Kind::Changes, 0},
        {SYS_fchown, "fchown", Kind::Changes, 0},
        {SYS_fchownat, "fchownat", Kind::Changes, 0},
        {SYS_utimensat, "utimensat", Kind::Changes, 0},
        {SYS_setxattr, "setxattr", Kind::Changes, 0},
        {SYS_lsetxattr, "lsetxattr", Kind::Changes, 0},
        {SYS_fsetxattr, "fsetxattr", Kind::Changes, 0},
        {SYS_removexattr, "removexattr", Kind::Changes, 0},
        {SYS_lremovexattr, "lremovexattr", Kind::Changes, 0},
        {SYS_fremovexattr, "fremovexattr", Kind::Changes, 0},
    };
    return calls;
}

// The call's name when it counts as a kill point, else nothing.
std::optional<std::string> killPointName(
    std::uint64_t number, const std::uint64_t (&arguments)[6], bool fileSystemChangesOnly)
{
    for (const KnownCall& call : knownCalls()) {
        if (static_cast<std::uint64_t>(call.number) != number) {
            continue;
        }
        const std::uint64_t argument = arguments[call.argument];
        switch (call.kind) {
        case Kind::Opens:
            if ((argument & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 || !fileSystemChangesOnly) {
                return call.name;
            }
            return std::nullopt;
        case Kind::Writes:
            if (argument > 2 || !fileSystemChangesOnly) {
                return call.name;
            }
            return std::nullopt;
        case Kind::Changes:
            break;
        }
        return call.name;
    }
    if (fileSystemChangesOnly) {
        return std::nullopt;
    }
    return "#" + std::to_string(number);
}

// The filter that makes the calls that may be kill points stop the child for its tracer (all
// calls unless only the changing ones count), so that the others run at full speed.
std::vector<sock_filter> killPointFilter(bool fileSystemChangesOnly)
{
    std::vector<sock_filter> program{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    if (fileSystemChangesOnly) {
        const auto& calls = knownCalls();
        for (std::size_t index = 0; index < calls.size(); ++index) {
            // A match jumps over the remaining comparisons and the "allow" to the "trace".
            const auto distance = static_cast<std::uint8_t>(calls.size() - index);
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(calls[index].number), distance, 0));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    return program;
}

// Installs the filter; allocates nothing, so that a child forked from threads may call it.
bool installFilter(std::vector<sock_filter>& program)
{
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

bool stopAtKillPointCandidates(bool fileSystemChangesOnly)
{
    std::vector<sock_filter> program = killPointFilter(fileSystemChangesOnly);
    return installFilter(program);
}

struct TracedRun {
    bool traced = false;
    // The watchdog ended it: it outlived childWaitLimit.
    bool overdue = false;
    // The child's exit code, when it was not killed.
    int exitCode = -1;
    std::size_t counted = 0;
    std::optional<std::string> killedAt;
};

std::string killEntryName(const std::string& operation)
{
    return "kill operation: " + operation;
}

// Runs the function with test assertions intercepted; their failures are written to standard error
// and make the answer false, as an exception does.
bool runReporting(const std::function<void()>& function, const std::string& failure,
    ::testing::ScopedFakeTestPartResultReporter::InterceptMode intercepted
    = ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS)
{
    ::testing::TestPartResultArray failures;
    bool succeeded = true;
    std::ostringstream report;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(intercepted, &failures);
        try {
            function();
        } catch (const std::exception& error) {
            report << failure << ": " << error.what() << "\n";
            succeeded = false;
        } catch (...) {
            report << failure << ".\n";
            succeeded = false;
        }
    }
    for (int index = 0; index < failures.size(); ++index) {
        report << failures.GetTestPartResult(index) << "\n";
        succeeded = succeeded && !failures.GetTestPartResult(index).failed();
    }
    // In one piece, so that the reports of threads side by side do not interleave.
    std::cerr << report.str() << std::flush;
    return succeeded;
}

// In the traced child: makes the operation, then runs it with the kill point candidates stopping
// it for the tracer, and ends at once, so that nothing after it is counted.
[[noreturn]] void runKillOperation(const KillOperationEntry::Make& make, const EntryArguments& arguments)
{
    if (arguments.empty()) {
        ::_exit(notMade);
    }
    std::function<void()> operation;
    if (!runReporting([&] { operation = make(EntryArguments(arguments.begin() + 1, arguments.end())); },
            "The operation could not be made")) {
        ::_exit(notMade);
    }
    if (!stopAtKillPointCandidates(arguments.front() == fileSystemChangesMode)) {
        ::_exit(notTraceable);
    }
    ::_exit(runReporting(operation, "The operation failed") ? 0 : operationFailed);
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, __WALL) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

TracedRun traceOperation(
    const KillOperation& operation, std::size_t killAt, bool fileSystemChangesOnly, ChildWatchdog& watchdog)
{
    TracedRun run;
    // Everything the child needs is made before the fork: this process has threads, and the child
    // calls nothing but ptrace and execv before it is a new run of this program.
    EntryArguments arguments{std::string(fileSystemChangesOnly ? fileSystemChangesMode : everyCallMode)};
    arguments.insert(arguments.end(), operation.arguments.begin(), operation.arguments.end());
    std::vector<std::string> texts = entryCommandLine(killEntryName(operation.name), arguments);
    const std::vector<char*> argv = pointersTo(texts);

    const pid_t child = ::fork();
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        // Only the standard streams: what this process's other threads have open (a program copy
        // being written, a server's socket) must not stay open in the run.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) {
            ::execv(entryProgram(), argv.data());
        }
        ::_exit(notTraceable);
    }
    watchdog.watch(child);
    // The stop at the end of its execv; the program then runs untraced up to the operation, whose
    // filter makes the candidates stop.
    int status = waitFor(child);
    if (status == -1 || !WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP
        || ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) != 0) {
        ::kill(child, SIGKILL);
        waitFor(child);
        return run;
    }
    run.traced = true;
    int pendingSignal = 0;
    for (;;) {
        if (::ptrace(PTRACE_CONT, child, nullptr, pendingSignal) != 0) {
            ::kill(child, SIGKILL);
            waitFor(child);
            run.traced = false;
            return run;
        }
        pendingSignal = 0;
        status = waitFor(child);
        if (status == -1 || WIFEXITED(status) || WIFSIGNALED(status)) {
            run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
            // A signal for the child: handed on.
            pendingSignal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0
            || info.op != PTRACE_SYSCALL_INFO_SECCOMP) {
            continue;
        }
        const auto name = killPointName(info.seccomp.nr, info.seccomp.args, fileSystemChangesOnly);
        if (!name) {
            continue;
        }
        if (++run.counted == killAt) {
            // Killed before the call runs.
            ::kill(child, SIGKILL);
            waitFor(child);
            run.killedAt = *name;
            return run;
        }
    }
}

// The kill points for a complete run of that many counted calls.
std::vector<std::size_t> chooseKillPoints(std::size_t count, std::size_t maximum)
{
    std::vector<std::size_t> points;
    if (count <= maximum || maximum < 2) {
        for (std::size_t index = 1; index <= count; ++index) {
            points.push_back(index);
        }
        return points;
    }
    for (std::size_t step = 0; step < maximum; ++step) {
        const std::size_t index = 1 + step * (count - 1) / (maximum - 1);
        if (points.empty() || points.back() != index) {
            points.push_back(index);
        }
    }
    return points;
}

// The thread group (process) of a traced thread.
pid_t processOf(pid_t thread)
{
    std::ifstream status("/proc/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Tgid:")) {
            return static_cast<pid_t>(std::stol(line.substr(5)));
        }
    }
    return -1;
}

// What a descriptor of the thread's process names: a path, or "socket:[...]" and the like.
std::string descriptorTarget(pid_t thread, std::uint64_t descriptor)
{
    std::error_code error;
    const auto target
        = std::filesystem::read_symlink("/proc/" + std::to_string(thread) + "/fd/" + std::to_string(descriptor), error);
    return error ? std::string() : target.string();
}

// A kill point of the program: a change of a file system, writes only to files that are no log,
// and with a prefix only calls that name a file with it.
std::optional<std::string> programKillPointName(
    pid_t thread, const __ptrace_syscall_info& info, const std::string& countedFilesPrefix)
{
    auto name = killPointName(info.seccomp.nr, info.seccomp.args, true);
    if (!name) {
        return name;
    }
    if (!countedFilesPrefix.empty()) {
        const auto files = filesNamedBy(thread, info.seccomp.nr, info.seccomp.args);
        if (std::none_of(files.begin(), files.end(),
                [&](const std::string& file) { return file.starts_with(countedFilesPrefix); })) {
            return std::nullopt;
        }
    }
    for (const KnownCall& call : knownCalls()) {
        if (static_cast<std::uint64_t>(call.number) == info.seccomp.nr && call.kind == Kind::Writes) {
            const std::string target = descriptorTarget(thread, info.seccomp.args[call.argument]);
            if (!target.starts_with("/") || target.ends_with(".log")) {
                return std::nullopt;
            }
        }
    }
    return name;
}

TracedRun traceProgram(const ProgramKillScenario& scenario, std::size_t killAt, ChildWatchdog& watchdog)
{
    TracedRun run;
    // Everything the child needs is made before the fork: this process has threads.
    std::vector<std::string> texts{scenario.program};
    texts.insert(texts.end(), scenario.arguments.begin(), scenario.arguments.end());
    const std::vector<char*> argv = pointersTo(texts);
    std::vector<std::string> environment = environmentWith(scenario.environment);
    const std::vector<char*> envp = pointersTo(environment);
    std::vector<sock_filter> filter = killPointFilter(true);

    const pid_t child = ::fork();
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        // Only the standard streams, closed before the stop below, however long it lasts: a copy
        // of a program that another thread was writing at the fork stays busy while it is open
        // here, and its run could not start.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0) {
            ::_exit(notTraceable);
        }
        const int discard = ::open("/dev/null", O_WRONLY);
        if (discard < 0 || ::dup2(discard, STDOUT_FILENO) < 0 || ::dup2(discard, STDERR_FILENO) < 0
            || ::chdir(scenario.workingFolder.c_str()) != 0) {
            ::_exit(notTraceable);
        }
        if (discard > STDERR_FILENO) {
            ::close(discard);
        }
        if (!installFilter(filter)) {
            ::_exit(notTraceable);
        }
        execveOnceFree(argv[0], argv.data(), envp.data());
        ::_exit(notStarted);
    }
    watchdog.watch(child);
    int status = waitFor(child);
    constexpr long options = PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK
        | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC;
    if (status == -1 || !WIFSTOPPED(status) || WSTOPSIG(status) != SIGSTOP
        || ::ptrace(PTRACE_SETOPTIONS, child, nullptr, options) != 0 || ::ptrace(PTRACE_CONT, child, nullptr, 0) != 0) {
        ::kill(child, SIGKILL);
        waitFor(child);
        return run;
    }
    run.traced = true;
    bool killed = false;
    // Until every traced task, the program's threads and the processes they started, has ended.
    // Only this thread's: it is their tracer, and other threads of this process may trace others.
    for (;;) {
        const pid_t task = ::waitpid(-1, &status, __WALL | __WNOTHREAD);
        if (task < 0) {
            if (errno == EINTR) {
                continue;
            }
            return run;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (task == child && !killed) {
                run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            continue;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        int signal = WSTOPSIG(status);
        if (signal == SIGSTOP || (signal == SIGTRAP && (status >> 16) != 0)) {
            // A new task's first stop, or an event: nothing to hand on.
            signal = 0;
        }
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8)) && !killed) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, task, sizeof info, &info) > 0
                && info.op == PTRACE_SYSCALL_INFO_SECCOMP && processOf(task) == child) {
                const auto name = programKillPointName(task, info, scenario.countedFilesPrefix);
                if (name && ++run.counted == killAt) {
                    // Killed before the call runs; the stopped thread ends with the others.
                    ::kill(child, SIGKILL);
                    killed = true;
                    run.killedAt = *name;
                    continue;
                }
            }
        }
        ::ptrace(PTRACE_CONT, task, nullptr, signal);
    }
}

// The watchdog ends a child that outlives childWaitLimit, which ends the tracer's wait on it.
TracedRun endWatching(TracedRun run, ChildWatchdog& watchdog)
{
    watchdog.stopWatching();
    run.overdue = watchdog.endedAny();
    return run;
}

// Runs the operation in a traced child; with killAt (from 1) it is killed on entry to that
// counted call.
TracedRun runTraced(
    const KillOperation& operation, std::size_t killAt, bool fileSystemChangesOnly, ChildWatchdog& watchdog)
{
    return endWatching(traceOperation(operation, killAt, fileSystemChangesOnly, watchdog), watchdog);
}

TracedRun runProgramTraced(const ProgramKillScenario& scenario, std::size_t killAt, ChildWatchdog& watchdog)
{
    return endWatching(traceProgram(scenario, killAt, watchdog), watchdog);
}

// False, with the calling test failed, for a name that no KillOperationEntry of this program has.
bool knownOperation(const KillOperation& operation)
{
    if (hasEntry(killEntryName(operation.name))) {
        return true;
    }
    ADD_FAILURE() << "No kill operation of this test program is named '" << operation.name << "'.";
    return false;
}

// False, with the calling test failed, for a run that tells nothing of the operation: it outlived
// its limit (the watchdog fails the test), or its child could not be traced or made the operation
// (the child's standard error says why).
bool toldAnything(const TracedRun& run)
{
    if (run.overdue) {
        return false;
    }
    if (!run.traced || run.exitCode == notTraceable) {
        ADD_FAILURE() << "the operation could not be traced";
        return false;
    }
    if (run.exitCode == notMade) {
        ADD_FAILURE() << "the operation could not be made";
        return false;
    }
    return true;
}

void checkRun(const KillScenario& scenario, const KillRun& run)
{
    SCOPED_TRACE(run.describe());
    scenario.check(run);
}

} // namespace

std::string KillRun::describe() const
{
    if (!killedAt) {
        return "run to completion";
    }
    return "killed at system call " + std::to_string(killedAt->index) + " of " + std::to_string(killedAt->count) + " ("
        + killedAt->systemCall + ")";
}

KillOperationEntry::KillOperationEntry(const std::string& name, Make make)
    : m_entry(killEntryName(name),
        [make = std::move(make)](const EntryArguments& arguments) -> int { runKillOperation(make, arguments); })
{
}

std::size_t killAtEachSystemCall(const KillScenario& scenario, const KillOptions& options)
{
    if (!knownOperation(scenario.operation)) {
        return 0;
    }
    ChildWatchdog watchdog("the traced run of the operation", options.runLimit);
    scenario.prepare();
    const TracedRun complete = runTraced(scenario.operation, 0, options.fileSystemChangesOnly, watchdog);
    if (!toldAnything(complete)) {
        return 0;
    }
    EXPECT_EQ(complete.exitCode, 0) << "the complete run of the operation failed";
    checkRun(scenario, KillRun{});

    std::size_t killed = 0;
    for (const std::size_t index : chooseKillPoints(complete.counted, options.maximumKillPoints)) {
        scenario.prepare();
        const TracedRun run = runTraced(scenario.operation, index, options.fileSystemChangesOnly, watchdog);
        if (!toldAnything(run)) {
            return killed;
        }
        if (!run.killedAt) {
            // Fewer calls than in the complete run: this run completed too.
            checkRun(scenario, KillRun{});
            continue;
        }
        ++killed;
        checkRun(scenario, KillRun{KillPoint{index, complete.counted, *run.killedAt}});
    }
    return killed;
}

bool killOnceAt(const std::function<void()>& prepare, const KillOperation& operation, std::size_t killAt,
    const KillOptions& options)
{
    if (!knownOperation(operation)) {
        return false;
    }
    ChildWatchdog watchdog("the traced run of the operation", options.runLimit);
    prepare();
    const TracedRun run = runTraced(operation, killAt, options.fileSystemChangesOnly, watchdog);
    return toldAnything(run) && run.killedAt.has_value();
}

} // namespace zel::test_support

namespace zel::test_support {

namespace {

// What the test's thread hears of the worker threads: each finished run, then each worker's end.
class WorkersProgress {
public:
    WorkersProgress(std::size_t workers, const WorkerSilence& silence)
        : m_silence(silence)
        , m_workers(workers, Worker{silence.clock->now()})
    {
    }

    // On the worker's thread.
    void finishedRun(std::size_t worker)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_workers[worker].lastHeard = m_silence.clock->now();
        }
        m_changed.notify_all();
    }
    void ended(std::size_t worker, bool succeeded, std::size_t killed)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_workers[worker].ended = true;
            m_workers[worker].succeeded = succeeded;
            m_killed += killed;
        }
        m_changed.notify_all();
    }

    // Until every worker has ended. A worker silent for the limit hangs outside its traced runs,
    // which are bounded: a thread cannot be ended, so the test program ends after the stacks.
    // Every report wakes this thread, so that the deadline follows the quietest worker.
    void waitForAll()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const std::optional<std::size_t> quietest = quietestRunning();
            if (!quietest) {
                return;
            }
            const auto deadline = m_workers[*quietest].lastHeard + m_silence.limit;
            const auto now = m_silence.clock->now();
            if (now >= deadline) {
                endHung(lock, *quietest);
            }
            // On the process's clock this wait itself reaches the deadline; a clock moved by hand
            // is looked at again after each report.
            m_changed.wait_for(lock, deadline - now);
        }
    }

    // The killed runs of all workers; a worker that found failures fails the test.
    std::size_t report()
    {
        const std::lock_guard lock(m_mutex);
        for (std::size_t worker = 0; worker < m_workers.size(); ++worker) {
            EXPECT_TRUE(m_workers[worker].succeeded)
                << "worker " << worker << " found failures (they are printed above)";
        }
        return m_killed;
    }

private:
    struct Worker {
        fundamentals::SteadyClock::time_point lastHeard;
        bool ended = false;
        bool succeeded = false;
    };

    // The running worker heard from longest ago; nothing once all have ended. With m_mutex held.
    [[nodiscard]] std::optional<std::size_t> quietestRunning() const
    {
        std::optional<std::size_t> quietest;
        for (std::size_t worker = 0; worker < m_workers.size(); ++worker) {
            if (!m_workers[worker].ended
                && (!quietest || m_workers[worker].lastHeard < m_workers[*quietest].lastHeard)) {
                quietest = worker;
            }
        }
        return quietest;
    }

    [[noreturn]] void endHung(std::unique_lock<std::mutex>& lock, std::size_t hung)
    {
        lock.unlock();
        const std::string failure = "kill worker " + std::to_string(hung) + " did not finish a run within "
            + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_silence.limit).count())
            + " s; the stacks of this process's threads follow, and the test program ends";
        std::cerr << failure << std::endl;
        printStacks(::getpid());
        ADD_FAILURE() << failure;
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(1);
    }

    const WorkerSilence m_silence;
    // Guards everything below; the test's thread waits on m_changed.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Worker> m_workers;
    std::size_t m_killed = 0;
};

std::string programRunName(const ProgramKillScenario& scenario)
{
    return "the traced run of " + scenario.program;
}

// The kill points of one worker's share, all of them for a single worker. afterEachRun tells of
// the worker's progress.
std::size_t killProgramAtPoints(
    const ProgramKillScenario& scenario, std::size_t maximumKillPoints, std::size_t worker, std::size_t workers,
    const std::function<void()>& afterEachRun = [] {})
{
    ChildWatchdog watchdog(programRunName(scenario), scenario.runLimit);
    scenario.prepare();
    const TracedRun complete = runProgramTraced(scenario, 0, watchdog);
    afterEachRun();
    if (complete.overdue) {
        return 0;
    }
    if (!complete.traced || complete.exitCode == notTraceable) {
        ADD_FAILURE() << "the program could not be traced";
        return 0;
    }
    if (complete.exitCode == notStarted) {
        ADD_FAILURE() << "the program could not be started";
        return 0;
    }
    {
        SCOPED_TRACE(KillRun{}.describe());
        scenario.check(KillRun{});
    }
    std::size_t killed = 0;
    const auto points = chooseKillPoints(complete.counted, maximumKillPoints);
    for (std::size_t position = worker; position < points.size(); position += workers) {
        const std::size_t index = points[position];
        scenario.prepare();
        const TracedRun run = runProgramTraced(scenario, index, watchdog);
        afterEachRun();
        if (run.overdue) {
            return killed;
        }
        if (!run.traced) {
            ADD_FAILURE() << "the program could not be traced";
            return killed;
        }
        if (!run.killedAt && run.exitCode == notStarted) {
            ADD_FAILURE() << "the program could not be started";
            return killed;
        }
        const KillRun described = run.killedAt ? KillRun{KillPoint{index, complete.counted, *run.killedAt}} : KillRun{};
        killed += run.killedAt ? 1 : 0;
        SCOPED_TRACE(described.describe());
        scenario.check(described);
    }
    return killed;
}

} // namespace

std::size_t killProgramAtEachSystemCall(const ProgramKillScenario& scenario, std::size_t maximumKillPoints)
{
    return killProgramAtPoints(scenario, maximumKillPoints, 0, 1);
}

bool killProgramOnceAt(const ProgramKillScenario& scenario, std::size_t killAt)
{
    ChildWatchdog watchdog(programRunName(scenario), scenario.runLimit);
    scenario.prepare();
    const TracedRun run = runProgramTraced(scenario, killAt, watchdog);
    return run.traced && !run.overdue && run.killedAt.has_value();
}

std::size_t killProgramAtEachSystemCallInWorkers(
    const std::function<ProgramKillScenario(std::size_t worker)>& scenarioOfWorker, std::size_t maximumKillPoints,
    std::size_t workers, const WorkerSilence& silence)
{
    WorkersProgress progress(workers, silence);
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < workers; ++worker) {
        threads.emplace_back([&, worker] {
            // The worker's failures and exceptions are its own to print, whoever reports them in the
            // test; an exception must not end the test program.
            std::size_t killed = 0;
            const bool succeeded = runReporting(
                [&] {
                    const ProgramKillScenario scenario = scenarioOfWorker(worker);
                    killed = killProgramAtPoints(scenario, maximumKillPoints, worker, workers,
                        [&progress, worker] { progress.finishedRun(worker); });
                },
                "Worker " + std::to_string(worker) + " ended early",
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD);
            progress.ended(worker, succeeded, killed);
        });
    }
    progress.waitForAll();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return progress.report();
}

} // namespace zel::test_support
