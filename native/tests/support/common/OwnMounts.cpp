#include "tests/support/common/OwnMounts.h"

#include "tests/support/common/TemporaryFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zel::test_support {

std::string onThreadWithOwnMounts(const std::function<void()>& check)
{
    if (::geteuid() != 0) {
        return "Only root mounts a file system here.";
    }
    std::string skipped;
    std::thread([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            skipped = std::string("No mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        check();
    }).join();
    return skipped;
}

std::string onFileSystemOfEveryTime(const std::function<void(const std::string& folder)>& check)
{
    const TemporaryFolder folder;
    const std::string mountPoint = folder.filePath("every-time");
    std::filesystem::create_directories(mountPoint);
    std::string refused;
    std::string skipped = onThreadWithOwnMounts([&] {
        if (::mount("zel-every-time", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            refused = std::string("No tmpfs: ") + std::strerror(errno);
            return;
        }
        check(mountPoint);
    });
    return skipped.empty() ? refused : skipped;
}

std::string onProcHidingOtherUsers(int hidepid, const std::function<void()>& check)
{
    std::string refused;
    std::string skipped = onThreadWithOwnMounts([&] {
        const std::string options = "hidepid=" + std::to_string(hidepid);
        if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
            refused = "No /proc with " + options + ": " + std::strerror(errno);
            return;
        }
        check();
    });
    return skipped.empty() ? refused : skipped;
}

} // namespace zel::test_support
