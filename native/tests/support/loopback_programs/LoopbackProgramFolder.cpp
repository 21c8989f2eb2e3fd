#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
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

ProgramExit runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingFolder, const std::string& standardErrorFile)
{
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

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
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("Could not wait for " + program + ": " + std::strerror(errno));
        }
    }
    if (WIFSIGNALED(status)) {
        std::cerr << program << " (" << pid << ") was ended by signal " << WTERMSIG(status) << " ("
                  << ::strsignal(WTERMSIG(status)) << ")." << std::endl;
        return {std::nullopt, WTERMSIG(status)};
    }
    return {static_cast<int>(static_cast<signed char>(WEXITSTATUS(status))), 0};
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
