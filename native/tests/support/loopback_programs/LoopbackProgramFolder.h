#pragma once

// The loopback copies of the two programs (built with every service host on this machine, see
// zel_loopback_program) installed into a launcher folder, and run there as real child processes.
// Link zel_test_loopback_programs, and make the test target depend on the copy of the program
// that it runs (ZELupdater_loopback_copy, ZELlauncher_loopback_copy) so that it is built first.

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::test_support {

class TestHttpServer;

enum class LoopbackProgram { Updater, Launcher };

// Points the loopback programs that this process starts, while the result lives, at the server's
// HTTPS listener: they read its port from the environment value ZEL_LOOPBACK_SERVICE_PORT. Each
// test's server listens on a port the system picked, so two test runs on one machine never meet.
//
//     TestHttpServer server;
//     const ScopedEnvironmentVariable route = routeLoopbackProgramsTo(server);
[[nodiscard]] ScopedEnvironmentVariable routeLoopbackProgramsTo(const TestHttpServer& server);
// The built program without its debug information, ".../loopback/ZELupdater" or ".../ZELlauncher".
[[nodiscard]] std::string loopbackProgramPath(LoopbackProgram program);
// The program's file name, "ZELupdater" or "ZELlauncher".
[[nodiscard]] std::string loopbackProgramName(LoopbackProgram program);

// How a child process ended.
struct ProgramExit {
    // The low byte of the exit status read as a signed 8-bit value, as the programs read each
    // other's: -27 for an exit status of 229. None when a signal ended the process, so that a
    // crash never reads as a clean exit.
    std::optional<int> code;
    // The signal that ended the process; 0 when it exited.
    int signal = 0;
};

// Starts the program with the arguments in the working folder, with this process's environment and
// its console output discarded (its standard error goes to `standardErrorFile` when one is named),
// and waits for its end without a time limit. A signal that ends it is written to the test's
// standard error. Throws std::runtime_error when it cannot start.
ProgramExit runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingFolder, const std::string& standardErrorFile = {});

// How a child run within a time limit ended, and what it wrote on its standard error.
struct BoundedRun {
    ProgramExit exit;
    std::string standardError;
    // It outlived the limit and was killed.
    bool hung = false;

    // GLib ended it with SIGTRAP and its line: an event loop found no descriptor for its wake-up
    // pipe, between the programs' counts of their descriptors. Nothing the programs do keeps that
    // from happening at a very low descriptor limit.
    [[nodiscard]] bool endedByWakeupTrap() const
    {
        return exit.signal == SIGTRAP && standardError.find("Creating pipes for GWakeup") != std::string::npos;
    }
};

// What a child's world differs in from this process's.
struct ChildWorld {
    // Variables set to a value, or unset when the value is empty.
    EnvironmentChanges variables;
    // Folders that the child finds full or read-only (mountFileSystems), in a mount namespace of
    // its own: nothing outside the child sees them.
    std::vector<std::string> fullFolders;
    std::vector<std::string> readOnlyFolders;
    // Standard error on a pipe rather than in a file, so that a file-size limit (RLIMIT_FSIZE) of the
    // child binds its files only. The run then ends once whatever holds the pipe has closed it: the
    // child and anything it left running.
    bool standardErrorOnPipe = false;
    // Standard error in this file (made or emptied) rather than in an unnamed one, so that the test
    // can read what the child has written so far while it runs: a line on standard error is there
    // at once, where the log file channel may hold it back. Not with standardErrorOnPipe.
    std::string standardErrorFile = {};
    // Standard error on a pipe that the test reads until this text has come, then fills up and reads
    // no more, as a reader that stopped: each later write there finds it full. Not with
    // standardErrorFile.
    std::string standardErrorFullAfter = {};
    // The program as the first process (id 1) of a process-id namespace of its own, with its own
    // /proc, as in a container (this process must be root): started through unshare(1), which
    // passes its end on and ends it with the run.
    bool ownProcessIdNamespace = false;
    // Standard streams (0, 1, 2) the program is started without, as a caller may start it.
    std::vector<int> closedStandardStreams = {};
    // An empty file system over /proc, in a mount namespace of the program's own, as some sandboxes
    // start programs (this process must be root).
    bool procHidden = false;
    // /proc mounted anew with this hidepid (1 or 2), in a mount namespace of the program's own, as
    // hardened systems mount it: a program run as another user (ChildLimits::user) sees nothing
    // of root's processes, process 1 or the kernel's threads (this process must be root). 0: the
    // system's /proc.
    int procHidingOtherUsers = 0;
    // Signals the program is started with blocked, as a parent that blocks them before it starts
    // the program leaves them (the mask survives the exec); everySignal() for one that blocks all.
    std::vector<int> blockedSignals = {};
    // Signals the program is started with ignored, which survive the exec as well.
    std::vector<int> ignoredSignals = {};
};

// Every signal a process can block, for ChildWorld::blockedSignals.
[[nodiscard]] std::vector<int> everySignal();

// What a child runs under besides its world.
struct ChildLimits {
    // Resource limits (RLIMIT_NPROC, RLIMIT_AS, RLIMIT_NOFILE, …), each value set as both the soft
    // and the hard limit, as "ulimit" sets them.
    std::vector<std::pair<int, std::uint64_t>> resources;
    // The user (and group) the program runs as, after the limits are set; this process must be
    // root to give one.
    std::optional<unsigned> user;
    // Soft limits set on their own, below a hard limit that stays as it is (a caller's "ulimit -S").
    std::vector<std::pair<int, std::uint64_t>> softResources = {};
};

// A folder that a program finds on a nearly full disk: a small file system of its own holding what
// the folder held, with only freeBytes free (mountSmallFileSystem).
struct SmallFolder {
    std::string folder;
    std::uint64_t freeBytes = 0;
    // Outside the folder for a program that empties it.
    FillerPlace filler = FillerPlace::InTheFolder;
};

// Runs the program as runProgram does, with the folder on a small file system in a mount namespace
// that nothing else sees; once it has ended, the folder holds what the small file system held. A
// new run of the test program (ProgramEntries.h) makes the namespace and runs the program there.
// Throws std::runtime_error when the program cannot start or the file system cannot be made.
ProgramExit runProgramOnSmallFolder(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingFolder, const SmallFolder& small);

// Gives the folder and everything below it to the user (this process must be root), and lets the
// user pass through the folders above it.
void handFolderTo(const std::string& folder, unsigned user);
// Gives the roots' folder and their runtime root, which is elsewhere, to the user.
void handFolderTo(const IsolatedFolderRoots& roots, unsigned user);

// Starts the program as runProgram does, in the world given and under the limits, with its
// standard error kept, and kills it when it outlives the time limit. Throws std::runtime_error
// when it cannot start; a limit or user that cannot be set ends the child with 125 or 124.
BoundedRun runProgramIn(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingFolder, const ChildWorld& world, std::chrono::seconds limit,
    const ChildLimits& limits = {});

// A launcher folder with a copy of a loopback program and the test CA as
// "resources/certificates.pem" beside it, which is where the programs look for their CA bundle.
class LoopbackProgramFolder {
public:
    // In a fresh temporary folder, removed with the object.
    explicit LoopbackProgramFolder(LoopbackProgram program);
    // In the given folder (made when missing), which the object leaves in place.
    LoopbackProgramFolder(LoopbackProgram program, std::string folder);
    ~LoopbackProgramFolder();
    LoopbackProgramFolder(const LoopbackProgramFolder&) = delete;
    LoopbackProgramFolder& operator=(const LoopbackProgramFolder&) = delete;

    [[nodiscard]] const std::string& folder() const { return m_folder; }
    // The copy of the program in the folder.
    [[nodiscard]] std::string programPath() const;
    // The folder joined with a relative path.
    [[nodiscard]] std::string filePath(const std::string& relativePath) const;

    // Runs the copy with the folder as working folder.
    ProgramExit run(const std::vector<std::string>& arguments) const;

private:
    std::unique_ptr<TemporaryFolder> m_temporary;
    LoopbackProgram m_program;
    std::string m_folder;
};

} // namespace zel::test_support
