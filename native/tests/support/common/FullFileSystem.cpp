#include "tests/support/common/FullFileSystem.h"

#include "tests/support/common/ChildWaits.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// Only system calls: for a child forked from threads. False, with errno set, when it failed.
bool writeProcFile(const char* path, const std::string& text) noexcept
{
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const auto written = ::write(descriptor, text.data(), text.size());
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return written == static_cast<ssize_t>(text.size());
}

// Root keeps its own user namespace, so that files keep their owners; anyone else maps their ids
// onto themselves in a new one.
MountFailure enterMountNamespace(const MountPlan& plan) noexcept
{
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0) {
        return {};
    }
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return {"cannot make a mount namespace", "", errno};
    }
    for (const auto& [path, text] : {std::pair{"/proc/self/setgroups", &plan.groupsDenied},
             std::pair{"/proc/self/uid_map", &plan.userMap}, std::pair{"/proc/self/gid_map", &plan.groupMap}}) {
        if (!writeProcFile(path, *text)) {
            return {"cannot write", path, errno};
        }
    }
    return {};
}

} // namespace

MountPlan planMounts(const std::vector<std::string>& fullFolders, const std::vector<std::string>& readOnlyFolders)
{
    MountPlan plan;
    plan.groupsDenied = "deny";
    plan.userMap = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
    plan.groupMap = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
    plan.fullFolders = fullFolders;
    for (const auto& folder : fullFolders) {
        plan.probes.push_back(folder + "/probe");
    }
    plan.readOnlyFolders = readOnlyFolders;
    return plan;
}

MountFailure mountPlanned(const MountPlan& plan) noexcept
{
    if (const MountFailure failure = enterMountNamespace(plan)) {
        return failure;
    }
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return {"cannot make the mounts private", "", errno};
    }
    for (const auto& folder : plan.readOnlyFolders) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            return {"cannot make this read-only:", folder.c_str(), errno};
        }
    }
    for (std::size_t index = 0; index < plan.fullFolders.size(); ++index) {
        const char* folder = plan.fullFolders[index].c_str();
        // The root folder takes the one inode.
        if (::mount("zel-full", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,nr_inodes=1,mode=0700") != 0) {
            return {"cannot mount a full file system at", folder, errno};
        }
        const int descriptor = ::open(plan.probes[index].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0 || errno != ENOSPC) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return {"this file system still takes files:", folder, ENOTEMPTY};
        }
    }
    return {};
}

void mountFullFileSystems(const std::vector<std::string>& folders)
{
    mountFileSystems(folders, {});
}

void mountFileSystems(const std::vector<std::string>& fullFolders, const std::vector<std::string>& readOnlyFolders)
{
    if (const MountFailure failure = mountPlanned(planMounts(fullFolders, readOnlyFolders))) {
        throw std::system_error(
            failure.error, std::generic_category(), std::string(failure.what) + " " + failure.folder);
    }
}

bool canMountFullFileSystems()
{
    std::string folder = (std::filesystem::temp_directory_path() / "zel-full-probe-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        return false;
    }
    const MountPlan plan = planMounts({folder}, {});
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(mountPlanned(plan) ? 1 : 0);
    }
    const auto status = child > 0 ? waitForChild(child, "the probe of full file systems") : std::nullopt;
    ::rmdir(folder.c_str());
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace zel::test_support
