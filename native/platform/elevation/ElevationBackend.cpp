#include "platform/elevation/ElevationBackend.h"

#include "platform/elevation/InheritedDescriptors.h"
#include "platform/elevation/LinuxElevationBackend.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <spawn.h>

extern char** environ;

namespace platform::elevation {

namespace {

// Owns posix_spawn's file actions for one start.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

// Owns posix_spawn's attributes for one start.
class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes{};
};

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

ChildProcess spawn(const std::vector<std::string>& argv, const std::string& workingDirectory,
    const std::optional<std::vector<std::string>>& environment, bool ownSession)
{
    if (argv.empty() || argv.front().empty()) {
        throw StartError("No program to start.", EINVAL);
    }
    std::vector<std::string> arguments = argv;
    arguments.front() = absoluteProgramPath(arguments.front());
    std::vector<char*> argumentPointers = toPointers(arguments);

    std::vector<std::string> environmentTexts;
    std::vector<char*> environmentPointers;
    if (environment) {
        environmentTexts = *environment;
        environmentPointers = toPointers(environmentTexts);
    }

    FileActions actions;
    if (!workingDirectory.empty()) {
        const int result = ::posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str());
        if (result != 0) {
            throw StartError("Could not set the working directory of the new process.", result);
        }
    }
    // The program gets the standard streams only: this process's log file, sockets and pipes stay here.
    if (const int result = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), firstNonStandardDescriptor);
        result != 0) {
        throw StartError("Could not keep this process's descriptors from the new process.", result);
    }
    SpawnAttributes attributes;
    if (ownSession) {
        if (const int result = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID); result != 0) {
            throw StartError("Could not give the new process a session of its own.", result);
        }
    }
    pid_t pid = 0;
    // The spawn returns once the program runs or could not be started (its error comes back here).
    const int result = ::posix_spawn(&pid, argumentPointers.front(), actions.get(), attributes.get(),
        argumentPointers.data(), environment ? environmentPointers.data() : environ);
    if (result != 0) {
        throw StartError(std::string("Could not start the program: ") + std::strerror(result) + ".", result);
    }
    return ChildProcess(pid);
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

ChildProcess spawnProcess(const std::vector<std::string>& argv, const std::string& workingDirectory,
    const std::optional<std::vector<std::string>>& environment)
{
    return spawn(argv, workingDirectory, environment, false);
}

ChildProcess startDetached(const StartRequest& request)
{
    std::vector<std::string> argv{request.program};
    argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
    return spawn(argv, request.workingDirectory, std::nullopt, true);
}

std::shared_ptr<ElevationBackend> systemElevationBackend()
{
    static const std::shared_ptr<ElevationBackend> backend = std::make_shared<LinuxElevationBackend>();
    return backend;
}

} // namespace platform::elevation
