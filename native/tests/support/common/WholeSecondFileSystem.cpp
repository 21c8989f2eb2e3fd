#include "tests/support/common/WholeSecondFileSystem.h"

#include "tests/support/common/OwnMounts.h"
#include "tests/support/common/TemporaryFolder.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// Runs the program quietly from the calling thread (so in its mount namespace); its exit status, or
// -1 where it could not be started or was ended by a signal.
int runQuietly(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = ::posix_spawnp(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string onWholeSecondFileSystem(const std::function<void(const std::string& folder)>& check)
{
    if (::geteuid() != 0) {
        return "Only root mounts a file system here.";
    }
    const TemporaryFolder folder;
    const std::string image = folder.filePath("whole-seconds.img");
    const std::string mountPoint = folder.filePath("whole-seconds");
    std::filesystem::create_directories(mountPoint);
    {
        std::ofstream(image, std::ios::binary);
    }
    std::filesystem::resize_file(image, 8U << 20U);
    if (runQuietly({"mkfs.ext4", "-q", "-F", "-I", "128", image}) != 0) {
        return "mkfs.ext4 could not make a file system with 128-byte inodes.";
    }
    std::string refused;
    const std::string skipped = onThreadWithOwnMounts([&] {
        // The loop device goes once the file system is unmounted.
        if (runQuietly({"mount", "-o", "loop", image, mountPoint}) != 0) {
            refused = "The file system could not be mounted from a loop device.";
            return;
        }
        check(mountPoint);
        (void)runQuietly({"umount", mountPoint});
    });
    return skipped.empty() ? refused : skipped;
}

} // namespace zel::test_support
