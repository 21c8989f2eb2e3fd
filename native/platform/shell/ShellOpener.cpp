#include "platform/shell/ShellOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::shell {
namespace {

constexpr const char* handlerProgram = "xdg-open";
constexpr std::chrono::milliseconds pollInterval{20};

// A handler that is still running when the caller stops waiting is reaped on a thread of its
// own, so that it never lingers as a zombie.
void reapLater(pid_t child)
{
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
}

// Starts the handler with one argument, its standard streams on /dev/null and no other descriptor of
// this process. The child's id, or empty when it could not be started.
std::optional<pid_t> startHandler(const std::string& argument)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }

    std::string program = handlerProgram;
    std::string copy = argument;
    std::vector<char*> arguments = {program.data(), copy.data(), nullptr};
    pid_t child = 0;
    const int spawnResult = ::posix_spawnp(&child, handlerProgram, &actions, nullptr, arguments.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawnResult != 0) {
        return std::nullopt;
    }
    return child;
}

} // namespace

bool openWithDefaultHandler(const std::string& path, std::chrono::milliseconds answerTime) noexcept
{
    try {
        // An absolute path can never be taken for one of the handler's options.
        std::error_code error;
        const std::string absolute = std::filesystem::absolute(path, error).string();
        if (error || path.empty()) {
            return false;
        }

        const std::optional<pid_t> started = startHandler(absolute);
        if (!started) {
            return false;
        }
        const pid_t child = *started;

        const auto deadline = std::chrono::steady_clock::now() + answerTime;
        for (;;) {
            int status = 0;
            const pid_t waited = ::waitpid(child, &status, WNOHANG);
            if (waited == child) {
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (waited < 0 && errno != EINTR) {
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                reapLater(child);
                return true;
            }
            std::this_thread::sleep_for(pollInterval);
        }
    } catch (...) {
        return false;
    }
}

bool openAddressWithDefaultHandler(const std::string& address) noexcept
{
    try {
        // An address starts with its scheme, so the handler never takes it for one of its options.
        if (address.empty() || address.front() == '-') {
            return false;
        }
        const std::optional<pid_t> child = startHandler(address);
        if (!child) {
            return false;
        }
        reapLater(*child);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace platform::shell
