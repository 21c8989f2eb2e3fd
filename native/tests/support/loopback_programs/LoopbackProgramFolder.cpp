#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ExecArguments.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zel::test_support {

namespace fs = std::filesystem;

ScopedEnvironmentVariable routeLoopbackProgramsTo(const TestHttpServer& server)
{
    return ScopedEnvironmentVariable("ZEL_LOOPBACK_SERVICE_PORT", std::to_string(server.port(Listener::Https)));
}

std::string loopbackProgramPath(LoopbackProgram program)
{
    return program == LoopbackProgram::Updater ? ZEL_LOOPBACK_UPDATER_PROGRAM : ZEL_LOOPBACK_LAUNCHER_PROGRAM;
}

std::string loopbackProgramName(LoopbackProgram program)
{
    return fs::path(loopbackProgramPath(program)).filename().string();
}

namespace {

// This process's environment with the world's variables set or unset.
std::vector<std::string> environmentOf(const ChildWorld& world)
{
    return environmentWith(world.variables);
}

// A child's wait status as the programs read each other's exit codes.
ProgramExit exitOf(int status)
{
    if (WIFSIGNALED(status)) {
        return {std::nullopt, WTERMSIG(status)};
    }
    return {static_cast<int>(static_cast<signed char>(WEXITSTATUS(status))), 0};
}

// Where a child's standard error goes and is read back from: a file (unnamed, or the world's),
// read once the child has ended, or a pipe, read as it comes by a thread of its own until every
// writer has closed it.
class StandardErrorCopy {
public:
    explicit StandardErrorCopy(const ChildWorld& world)
    {
        if (!world.standardErrorFile.empty()) {
            m_childEnd = ::open(world.standardErrorFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (m_childEnd < 0) {
                throw std::runtime_error(
                    "Could not make " + world.standardErrorFile + " for the standard error: " + std::strerror(errno));
            }
            return;
        }
        if (world.standardErrorOnPipe || !world.standardErrorFullAfter.empty()) {
            int ends[2] = {-1, -1};
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                throw std::runtime_error(
                    std::string("Could not make a pipe for the standard error: ") + std::strerror(errno));
            }
            m_readEnd = ends[0];
            m_childEnd = ends[1];
            m_fullAfter = world.standardErrorFullAfter;
            if (!m_fullAfter.empty()) {
                // A description of its own, which does not block where the child's does.
                m_filler = ::open(
                    ("/proc/self/fd/" + std::to_string(m_childEnd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (m_filler < 0) {
                    throw std::runtime_error(
                        std::string("Could not open the standard error's pipe to fill it: ") + std::strerror(errno));
                }
            }
            return;
        }
        char errorTemplate[] = "/tmp/zel-child-stderr-XXXXXX";
        m_childEnd = ::mkstemp(errorTemplate);
        if (m_childEnd < 0) {
            throw std::runtime_error(
                std::string("Could not make a file for the standard error: ") + std::strerror(errno));
        }
        ::unlink(errorTemplate);
    }
    ~StandardErrorCopy()
    {
        closeDescriptor(m_childEnd);
        closeDescriptor(m_filler);
        if (m_reader.joinable()) {
            m_reader.join();
        }
        closeDescriptor(m_readEnd);
    }
    StandardErrorCopy(const StandardErrorCopy&) = delete;
    StandardErrorCopy& operator=(const StandardErrorCopy&) = delete;

    // What the child makes its standard error.
    [[nodiscard]] int childEnd() const { return m_childEnd; }

    // Once the child has its copy: the pipe is read from now on.
    void childStarted()
    {
        if (m_readEnd >= 0) {
            closeDescriptor(m_childEnd);
            m_reader = std::thread([this] { appendAll(m_readEnd); });
        }
    }

    // Everything written, once the child has ended (and, for a pipe, whatever else held it).
    [[nodiscard]] std::string text()
    {
        if (m_reader.joinable()) {
            m_reader.join();
        } else if (m_readEnd < 0) {
            ::lseek(m_childEnd, 0, SEEK_SET);
            appendAll(m_childEnd);
        }
        return m_text;
    }

private:
    static void closeDescriptor(int& descriptor)
    {
        if (descriptor >= 0) {
            ::close(descriptor);
            descriptor = -1;
        }
    }
    void appendAll(int descriptor)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count > 0) {
                m_text.append(buffer, static_cast<std::size_t>(count));
                if (!m_fullAfter.empty() && m_text.find(m_fullAfter) != std::string::npos) {
                    fillUp();
                    return;
                }
            } else if (count == 0 || errno != EINTR) {
                return;
            }
        }
    }
    // Fills the pipe up until it takes no more; nothing reads it from now on.
    void fillUp()
    {
        const std::string filler(4096, '.');
        for (const std::size_t size : {filler.size(), std::size_t{1}}) {
            while (::write(m_filler, filler.data(), size) > 0) { }
        }
        closeDescriptor(m_filler);
    }

    int m_readEnd = -1;
    int m_childEnd = -1;
    // Another description of the pipe's write end, and the text after which it fills the pipe.
    int m_filler = -1;
    std::string m_fullAfter;
    // Appends to m_text until the pipe's end; joined before m_text is read.
    std::thread m_reader;
    std::string m_text;
};

// In the forked child, system calls only: a mount namespace of its own with an empty read-only
// file system over /proc. False when the system refuses.
bool hideProc() noexcept
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("zel-no-proc", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_RDONLY, "size=4k,mode=0555") == 0;
}

// In the forked child, system calls only: a mount namespace of its own with /proc mounted anew
// with the options given ("hidepid=2"). False when the system refuses.
bool mountProcHidingOtherUsers(const char* options) noexcept
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, options) == 0;
}

// In the forked child, system calls only: the world's signals blocked, on top of what this thread
// blocks, and ignored.
bool setSignals(const ChildWorld& world) noexcept
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signalNumber : world.blockedSignals) {
        sigaddset(&blocked, signalNumber);
    }
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signalNumber : world.ignoredSignals) {
        if (::sigaction(signalNumber, &ignore, nullptr) != 0) {
            return false;
        }
    }
    return ::sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0;
}

} // namespace

std::vector<int> everySignal()
{
    std::vector<int> signalNumbers;
    sigset_t every;
    sigfillset(&every);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        // Leaves out the numbers the C library keeps for its threads.
        if (sigismember(&every, signalNumber) == 1) {
            signalNumbers.push_back(signalNumber);
        }
    }
    return signalNumbers;
}

ProgramExit runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingFolder, const std::string& standardErrorFile)
{
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = pointersTo(texts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // Only the standard streams: a program that kept the test's sockets or files could outlive it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The programs write their log files; their console copies would only bury the test's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
        standardErrorFile.empty() ? "/dev/null" : standardErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("Could not start " + program + ": " + std::strerror(error));
    }
    const auto waited = waitForChild(pid, program);
    if (!waited) {
        throw std::runtime_error("Could not wait for " + program + " to end");
    }
    const int status = *waited;
    if (WIFSIGNALED(status)) {
        std::cerr << program << " (" << pid << ") was ended by signal " << WTERMSIG(status) << " ("
                  << ::strsignal(WTERMSIG(status)) << ")." << std::endl;
    }
    return exitOf(status);
}

BoundedRun runProgramIn(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingFolder, const ChildWorld& world, std::chrono::seconds limit, const ChildLimits& limits)
{
    std::vector<std::string> argumentTexts{program};
    if (world.ownProcessIdNamespace) {
        argumentTexts = {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--", program};
    }
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = environmentOf(world);
    const std::vector<char*> argv = pointersTo(argumentTexts);
    const std::vector<char*> envp = pointersTo(environmentTexts);
    StandardErrorCopy errorCopy(world);
    const int errorFile = errorCopy.childEnd();
    // This process may have threads: the child makes nothing before its execve, it only calls.
    const bool mounts = !world.fullFolders.empty() || !world.readOnlyFolders.empty();
    const MountPlan plan = planMounts(world.fullFolders, world.readOnlyFolders);
    const std::string procOptions = "hidepid=" + std::to_string(world.procHidingOtherUsers);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the standard streams go to the program, as runProgram gives them.
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(errorFile, STDERR_FILENO);
        // At once: what other threads have open (a program copy being written) must not stay busy here.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        for (const int stream : world.closedStandardStreams) {
            ::close(stream);
        }
        if (const MountFailure failure = mounts ? mountPlanned(plan) : MountFailure{}) {
            const char* reason = ::strerrordesc_np(failure.error);
            for (const char* part :
                {"test support: ", failure.what, " ", failure.folder, ": ", reason != nullptr ? reason : "?", "\n"}) {
                (void)!::write(STDERR_FILENO, part, std::strlen(part));
            }
            std::_Exit(126);
        }
        if (world.procHidden && !hideProc()) {
            const std::string_view said = "test support: cannot hide /proc\n";
            (void)!::write(STDERR_FILENO, said.data(), said.size());
            std::_Exit(126);
        }
        if (world.procHidingOtherUsers != 0 && !mountProcHidingOtherUsers(procOptions.c_str())) {
            const std::string_view said = "test support: cannot mount /proc with hidepid\n";
            (void)!::write(STDERR_FILENO, said.data(), said.size());
            std::_Exit(126);
        }
        if (::chdir(workingFolder.c_str()) != 0 || !setSignals(world)) {
            std::_Exit(126);
        }
        for (const auto& [resource, value] : limits.resources) {
            const rlimit bound{value, value};
            if (::setrlimit(resource, &bound) != 0) {
                std::_Exit(125);
            }
        }
        for (const auto& [resource, value] : limits.softResources) {
            rlimit bound{};
            if (::getrlimit(resource, &bound) != 0) {
                std::_Exit(125);
            }
            bound.rlim_cur = value;
            if (::setrlimit(resource, &bound) != 0) {
                std::_Exit(125);
            }
        }
        if (limits.user.has_value()) {
            const auto id = static_cast<uid_t>(*limits.user);
            if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
                std::_Exit(124);
            }
        }
        execveOnceFree(argv.front(), argv.data(), envp.data());
        std::_Exit(127);
    }
    if (pid < 0) {
        throw std::runtime_error(std::string("Could not start ") + program + ": " + std::strerror(errno));
    }
    errorCopy.childStarted();
    BoundedRun run;
    const auto status = waitForChild(pid, program, limit);
    run.hung = !status;
    // One that outlived the limit was killed.
    run.exit = exitOf(status.value_or(SIGKILL));
    run.standardError = errorCopy.text();
    return run;
}

namespace {

constexpr const char* smallFolderKeeperName = "run a program on a small folder";

// The keeper of a run on a small file system: makes the mount namespace, runs the program in it,
// copies back what the small file system held and writes how the program ended to the result file
// ("<exited> <code> <signal>"). Arguments: the result file, the folder, its free bytes, "outside"
// where the filler sits outside the folder, the working folder, the program and its arguments.
const ProgramEntry smallFolderKeeper{
    smallFolderKeeperName, [](const EntryArguments& arguments) {
        const SmallFolder small{arguments.at(1), std::stoull(arguments.at(2)),
            arguments.at(3) == "outside" ? FillerPlace::OutsideTheFolder : FillerPlace::InTheFolder};
        mountSmallFileSystem(small.folder, small.freeBytes, small.filler);
        const ProgramExit exit = runProgram(
            arguments.at(5), std::vector<std::string>(arguments.begin() + 6, arguments.end()), arguments.at(4));
        unmountSmallFileSystem(small.folder);
        std::ofstream result(arguments.at(0));
        result << (exit.code ? 1 : 0) << ' ' << exit.code.value_or(0) << ' ' << exit.signal << '\n';
        return result.flush() ? 0 : 1;
    }};

} // namespace

ProgramExit runProgramOnSmallFolder(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingFolder, const SmallFolder& small)
{
    char resultTemplate[] = "/tmp/zel-small-folder-run-XXXXXX";
    const int resultFile = ::mkstemp(resultTemplate);
    if (resultFile < 0) {
        throw std::runtime_error(std::string("Could not make a file for the program's end: ") + std::strerror(errno));
    }
    ::close(resultFile);
    EntryArguments keeperArguments{resultTemplate, small.folder, std::to_string(small.freeBytes),
        small.filler == FillerPlace::OutsideTheFolder ? "outside" : "inside", workingFolder, program};
    keeperArguments.insert(keeperArguments.end(), arguments.begin(), arguments.end());
    // A new run of one thread makes the mount namespace, runs the program in it and copies back.
    const EntryRun keeper = runEntry(smallFolderKeeperName, keeperArguments);
    std::cerr << keeper.standardError << std::flush;
    int exited = 0;
    ProgramExit exit;
    std::ifstream(resultTemplate) >> exited >> exit.code.emplace() >> exit.signal;
    ::unlink(resultTemplate);
    if (keeper.exitCode() != 0) {
        throw std::runtime_error("Could not run " + program + " with " + small.folder + " on a small file system");
    }
    if (exited == 0) {
        exit.code.reset();
    }
    return exit;
}

void handFolderTo(const std::string& folder, unsigned user)
{
    // The folders above may be a test's own private ones: the user may pass through, no more.
    for (fs::path above = fs::path(folder).parent_path(); above != above.root_path(); above = above.parent_path()) {
        fs::permissions(above, fs::perms::others_exec, fs::perm_options::add);
    }
    const auto id = static_cast<uid_t>(user);
    if (::lchown(folder.c_str(), id, id) != 0) {
        throw std::runtime_error("Could not hand over " + folder + ": " + std::strerror(errno));
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (::lchown(entry.path().c_str(), id, id) != 0) {
            throw std::runtime_error("Could not hand over " + entry.path().string() + ": " + std::strerror(errno));
        }
    }
}

void handFolderTo(const IsolatedFolderRoots& roots, unsigned user)
{
    handFolderTo(roots.folder().path(), user);
    handFolderTo(roots.root("XDG_RUNTIME_DIR"), user);
}

LoopbackProgramFolder::LoopbackProgramFolder(LoopbackProgram program)
    : m_temporary(std::make_unique<TemporaryFolder>())
    , m_program(program)
    , m_folder(m_temporary->path())
{
    fs::copy_file(loopbackProgramPath(program), programPath());
    fs::create_directories(filePath("resources"));
    fs::copy_file(testAuthorityPath(), filePath("resources/certificates.pem"));
}

LoopbackProgramFolder::LoopbackProgramFolder(LoopbackProgram program, std::string folder)
    : m_program(program)
    , m_folder(std::move(folder))
{
    fs::create_directories(filePath("resources"));
    fs::copy_file(loopbackProgramPath(program), programPath(), fs::copy_options::overwrite_existing);
    fs::copy_file(testAuthorityPath(), filePath("resources/certificates.pem"), fs::copy_options::overwrite_existing);
}

LoopbackProgramFolder::~LoopbackProgramFolder() = default;

std::string LoopbackProgramFolder::programPath() const
{
    return filePath(loopbackProgramName(m_program));
}

std::string LoopbackProgramFolder::filePath(const std::string& relativePath) const
{
    return (fs::path(m_folder) / relativePath).string();
}

ProgramExit LoopbackProgramFolder::run(const std::vector<std::string>& arguments) const
{
    return runProgram(programPath(), arguments, m_folder);
}

} // namespace zel::test_support
