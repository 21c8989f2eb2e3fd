#pragma once

// Starting programs at a chosen privilege level. Everything here takes argv vectors: a program
// and its arguments travel unchanged, never joined into one command line.

#include "platform/elevation/ChildProcess.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform::elevation {

// A program to start. A relative program path is taken against the current working directory
// of the caller (before the child changes into workingDirectory); there is no PATH search.
struct StartRequest {
    std::string program;
    std::vector<std::string> arguments;
    // The child's working directory; empty keeps the caller's.
    std::string workingDirectory;
};

// A user account a child can run as.
struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
    std::string shell;
};

// A start that failed: the reason and, where the system gave one, its error number (else 0).
class StartError : public std::runtime_error {
public:
    explicit StartError(const std::string& message, int errorCode = 0)
        : std::runtime_error(message)
        , m_errorCode(errorCode)
    {
    }
    [[nodiscard]] int errorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

// The answer of a start through the elevation prompt.
struct ElevatedStart {
    enum class Outcome { Started, Declined, Failed };
    Outcome outcome = Outcome::Failed;
    // The started child (Started only).
    ChildProcess child;
    // Why it failed (Failed only): the prompt's exit status or the start's error number.
    int errorCode = 0;
};

// The privilege operations of the running process, replaceable for tests.
class ElevationBackend {
public:
    virtual ~ElevationBackend() = default;

    // Whether this process runs with an effective user id of 0.
    [[nodiscard]] virtual bool isElevated() = 0;
    // Whether this process runs as the system account: elevated, and no user started it through
    // sudo or pkexec. Asked once; the answer holds for the rest of the process.
    [[nodiscard]] virtual bool isRunningAsSystem() = 0;

    // Starts the program at the current privilege level. Throws StartError.
    virtual ChildProcess start(const StartRequest& request) = 0;
    // Starts the program elevated after the user has answered the prompt; returns once the
    // answer is known. The working directory is not used. Never throws.
    virtual ElevatedStart startElevated(const StartRequest& request) = 0;

    // The user who started this elevated process (through sudo or pkexec), if any.
    [[nodiscard]] virtual std::optional<User> invokingUser() = 0;
    // The user of the desktop at the console, if any.
    [[nodiscard]] virtual std::optional<User> consoleUser() = 0;
    // Starts the program as the user, with the user's home, name and shell in its environment.
    // Throws StartError.
    virtual ChildProcess startAsUser(const User& user, const StartRequest& request) = 0;

    // Opens a document (a shortcut) with its desktop handler. Throws StartError.
    virtual ChildProcess openDocument(const StartRequest& request) = 0;
};

// The backend of this system, shared by the whole process.
[[nodiscard]] std::shared_ptr<ElevationBackend> systemElevationBackend();

// How spawnProcessWith starts a program, besides its argv.
struct SpawnOptions {
    // The child's working directory; empty keeps the caller's.
    std::string workingDirectory;
    // Each "NAME=value"; the caller's own when absent.
    std::optional<std::vector<std::string>> environment;
    // In a session of its own, so that no signal of this process's terminal reaches it.
    bool ownSession = false;
    // Its standard streams on /dev/null rather than this process's.
    bool nullStreams = false;
};

// Starts argv[0] (a path; there is no search) with the arguments argv[1..] as the options say. The
// program inherits what PrepareChildForExec.h lets a child have: the standard streams and the soft
// descriptor limit this process was started with. Returns once the program runs; throws StartError
// with the error number when it cannot be started.
ChildProcess spawnProcessWith(const std::vector<std::string>& argv, const SpawnOptions& options);

// The same with the working directory, when it is not empty, and the environment given.
ChildProcess spawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
    const std::optional<std::vector<std::string>>& environment = std::nullopt);

// Starts the program at the current privilege level detached from this process: in a session of its
// own, so that it outlives this process and no signal of this process's terminal reaches it. It
// inherits the standard streams only. Dropping the handle leaves it running (and reaped when it
// ends). Throws StartError with the error number when the program cannot be started.
ChildProcess startDetached(const StartRequest& request);

// The program path made absolute against the current working directory; an absolute path is
// kept as it is.
[[nodiscard]] std::string absoluteProgramPath(const std::string& program);

} // namespace platform::elevation
