#include "tests/support/common/FullFileSystem.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/FileContent.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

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

// Mounts made from here on stay in a namespace of this process's own.
void enterPrivateMounts()
{
    if (const MountFailure failure = enterMountNamespace(planMounts({}, {}))) {
        errno = failure.error;
        fail(std::string(failure.what) + " " + failure.folder);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail("cannot make the mounts private");
    }
}

// What a folder holds, parents before their content.
struct FolderContent {
    std::vector<std::filesystem::path> folders;
    std::vector<std::pair<std::filesystem::path, std::string>> files;
};

FolderContent contentOf(const std::filesystem::path& folder)
{
    FolderContent content;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto relative = std::filesystem::relative(entry.path(), folder);
        if (entry.is_directory()) {
            content.folders.push_back(relative);
        } else if (entry.is_regular_file()) {
            content.files.emplace_back(relative, fileContent(entry.path()));
        }
    }
    return content;
}

void writeContent(const std::filesystem::path& folder, const FolderContent& content)
{
    for (const auto& relative : content.folders) {
        std::filesystem::create_directories(folder / relative);
    }
    for (const auto& [relative, bytes] : content.files) {
        std::ofstream(folder / relative, std::ios::binary) << bytes;
    }
}

std::uint64_t freeBytesAt(const std::string& folder)
{
    struct statvfs status { };
    if (::statvfs(folder.c_str(), &status) != 0) {
        fail("cannot ask " + folder + " for its free space");
    }
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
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

void mountSmallFileSystem(const std::string& folder, std::uint64_t freeBytes, FillerPlace filler)
{
    constexpr std::uint64_t page = 4096;
    constexpr std::uint64_t mebibyte = 1U << 20U;
    const FolderContent held = contentOf(folder);
    // A mebibyte, or room for more where the folder's content and the free bytes need it.
    std::uint64_t needed = freeBytes;
    for (const auto& file : held.files) {
        needed += (file.second.size() + page - 1) / page * page;
    }
    const std::uint64_t size = std::max(mebibyte, (needed + mebibyte / 16 + mebibyte - 1) / mebibyte * mebibyte);
    const std::string options = "size=" + std::to_string(size / mebibyte) + "m,nr_inodes=256,mode=0700";
    enterPrivateMounts();
    if (::mount("zel-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        fail("cannot mount a small file system at " + folder);
    }
    // Outside the folder: the folder is a folder of the small file system, bound over its top.
    const std::string top = folder;
    const std::string content = filler == FillerPlace::OutsideTheFolder ? top + "/" + smallFileSystemContent : top;
    std::filesystem::create_directory(content);
    writeContent(content, held);
    const std::uint64_t wanted = freeBytes / page * page;
    const std::uint64_t available = freeBytesAt(top);
    if (available < wanted) {
        errno = ENOSPC;
        fail("the small file system at " + folder + " has too little room");
    }
    const std::string fillerPath = top + "/" + smallFileSystemFiller;
    const int descriptor = ::open(fillerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string zeros(available - wanted, '\0');
    const auto written = descriptor < 0 ? -1 : ::write(descriptor, zeros.data(), zeros.size());
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (written != static_cast<ssize_t>(zeros.size()) || freeBytesAt(top) != wanted) {
        fail("cannot fill the small file system at " + folder);
    }
    if (content != top && ::mount(content.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        fail("cannot bind the small file system's folder onto " + folder);
    }
}

void unmountSmallFileSystem(const std::string& folder)
{
    FolderContent held = contentOf(folder);
    std::erase_if(held.files, [](const auto& file) { return file.first == smallFileSystemFiller; });
    if (::umount(folder.c_str()) != 0) {
        fail("cannot unmount the small file system at " + folder);
    }
    // A filler under the folder's binding: the small file system itself is still mounted there.
    if (std::filesystem::exists(std::filesystem::path(folder) / smallFileSystemFiller)
        && ::umount(folder.c_str()) != 0) {
        fail("cannot unmount the small file system at " + folder);
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove_all(entry.path());
    }
    writeContent(folder, held);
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
