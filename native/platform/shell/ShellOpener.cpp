#include "platform/shell/ShellOpener.h"

#include "platform/elevation/ElevationBackend.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace platform::shell {
namespace {

constexpr const char* handlerProgram = "xdg-open";
constexpr std::chrono::milliseconds pollInterval{20};

// The handler's path: the first executable file of its name in the folders of the search path
// (PATH, else the system's default folders); empty when there is none.
std::string handlerPath()
{
    const char* searchPath = std::getenv("PATH");
    std::string_view folders = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
    for (;;) {
        const std::size_t end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        // An empty entry stands for the current folder.
        const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + handlerProgram;
        std::error_code error;
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
        if (end == std::string_view::npos) {
            return {};
        }
        folders.remove_prefix(end + 1);
    }
}

// Starts the handler with one argument and its standard streams on /dev/null, with what every
// program this process starts inherits (elevation/PrepareChildForExec.h). Empty when it could not
// be started. Dropping the handle leaves the handler running, and reaped when it ends.
std::optional<elevation::ChildProcess> startHandler(const std::string& argument)
{
    const std::string program = handlerPath();
    if (program.empty()) {
        return std::nullopt;
    }
    try {
        elevation::SpawnOptions options;
        options.nullStreams = true;
        return elevation::spawnProcessWith({program, argument}, options);
    } catch (const elevation::StartError&) {
        return std::nullopt;
    }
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

        const std::optional<elevation::ChildProcess> child = startHandler(absolute);
        if (!child) {
            return false;
        }

        // A failed wait throws, which answers false below.
        const auto deadline = std::chrono::steady_clock::now() + answerTime;
        for (;;) {
            if (child->poll().has_value()) {
                return child->wait() == elevation::ExitStatus{false, 0};
            }
            if (std::chrono::steady_clock::now() >= deadline) {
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
        return startHandler(address).has_value();
    } catch (...) {
        return false;
    }
}

} // namespace platform::shell
