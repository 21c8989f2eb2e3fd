#include "platform/elevation/ElevationBackend.h"

#include "platform/elevation/LinuxElevationBackend.h"
#include "platform/elevation/PrepareChildForExec.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace platform::elevation {

namespace {

StartError startFailure(int error)
{
    return StartError(std::string("Could not start the program: ") + std::strerror(error) + ".", error);
}

std::vector<char*> toPointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Both ends of a pipe, closed with the object.
class Pipe {
public:
    Pipe()
    {
        if (::pipe2(m_ends, O_CLOEXEC) != 0) {
            throw startFailure(errno);
        }
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    [[nodiscard]] int readEnd() const { return m_ends[0]; }
    [[nodiscard]] int writeEnd() const { return m_ends[1]; }
    void closeEnd(int end)
    {
        if (m_ends[end] >= 0) {
            ::close(m_ends[end]);
            m_ends[end] = -1;
        }
    }

private:
    int m_ends[2] = {-1, -1};
};

// What the forked child does up to its exec; it reports the error of a step that fails through the
// pipe, which the exec closes. Async-signal-safe calls only: the process it was forked from has
// threads, whose locks may be held for ever in this copy.
[[noreturn]] void becomeProgram(char* const* argv, char* const* environment, const char* workingDirectory,
    const SpawnOptions& options, int report) noexcept
{
    const auto fail = [&report] {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    };
    // A caller without standard streams may have been given one of their numbers for the pipe.
    if (report <= STDERR_FILENO && (report = ::fcntl(report, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0) {
        ::_exit(127);
    }
    if (options.nullStreams) {
        const int nothing = ::open("/dev/null", O_RDWR);
        if (nothing < 0) {
            fail();
        }
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (nothing != stream && ::dup2(nothing, stream) < 0) {
                fail();
            }
        }
    }
    if (workingDirectory[0] != '\0' && ::chdir(workingDirectory) != 0) {
        fail();
    }
    if (options.ownSession && ::setsid() < 0) {
        fail();
    }
    prepareChildForExec();
    ::execve(argv[0], argv, environment);
    fail();
    ::_exit(127);
}

// The error number the child reported before its exec, 0 when the exec closed the pipe unused.
int reportedError(int readEnd)
{
    int error = 0;
    for (;;) {
        const ssize_t count = ::read(readEnd, &error, sizeof error);
        if (count == static_cast<ssize_t>(sizeof error)) {
            return error;
        }
        if (count >= 0 || errno != EINTR) {
            return 0;
        }
    }
}

} // namespace

std::string absoluteProgramPath(const std::string& program)
{
    if (program.empty() || program.front() == '/') {
        return program;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(program, error);
    return error ? program : absolute.lexically_normal().string();
}

ChildProcess spawnProcessWith(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    if (argv.empty() || argv.front().empty()) {
        throw StartError("No program to start.", EINVAL);
    }
    // Everything the child needs is made here: it may not allocate.
    std::vector<std::string> arguments = argv;
    arguments.front() = absoluteProgramPath(arguments.front());
    const std::vector<char*> argumentPointers = toPointers(arguments);
    std::vector<std::string> environmentTexts;
    std::vector<char*> environmentPointers;
    if (options.environment) {
        environmentTexts = *options.environment;
        environmentPointers = toPointers(environmentTexts);
    }

    Pipe pipe;
    // A fork and an exec rather than posix_spawn, which cannot set the child's descriptor limit.
    const pid_t pid = ::fork();
    if (pid == 0) {
        becomeProgram(argumentPointers.data(), options.environment ? environmentPointers.data() : environ,
            options.workingDirectory.c_str(), options, pipe.writeEnd());
    }
    if (pid < 0) {
        throw startFailure(errno);
    }
    pipe.closeEnd(1);
    ChildProcess child(pid);
    // The program runs once its exec has closed the pipe; a step that failed before says why (the
    // handle's reaper reaps the child that ended then).
    if (const int error = reportedError(pipe.readEnd()); error != 0) {
        throw startFailure(error);
    }
    return child;
}

ChildProcess spawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
    const std::optional<std::vector<std::string>>& environment)
{
    return spawnProcessWith(argv, SpawnOptions{workingDirectory, environment});
}

ChildProcess startDetached(const StartRequest& request)
{
    std::vector<std::string> argv{request.program};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    return spawnProcessWith(argv, SpawnOptions{request.workingDirectory, std::nullopt, true});
}

std::shared_ptr<ElevationBackend> systemElevationBackend()
{
    static const std::shared_ptr<ElevationBackend> backend = std::make_shared<LinuxElevationBackend>();
    return backend;
}

} // namespace platform::elevation
