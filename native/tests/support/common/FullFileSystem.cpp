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

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void writeProcFile(const std::string& path, const std::string& text)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        fail("cannot open " + path);
    }
    const auto written = ::write(descriptor, text.data(), text.size());
    const int error = errno;
    ::close(descriptor);
    if (written != static_cast<ssize_t>(text.size())) {
        errno = error;
        fail("cannot write " + path);
    }
}

// Root keeps its own user namespace, so that files keep their owners; anyone else maps their ids
// onto themselves in a new one.
void enterMountNamespace()
{
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0) {
        return;
    }
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        fail("cannot make a mount namespace");
    }
    writeProcFile("/proc/self/setgroups", "deny");
    writeProcFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1");
    writeProcFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
}

} // namespace

void mountFullFileSystems(const std::vector<std::string>& folders)
{
    mountFileSystems(folders, {});
}

void mountFileSystems(const std::vector<std::string>& fullFolders, const std::vector<std::string>& readOnlyFolders)
{
    enterMountNamespace();
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail("cannot make the mounts private");
    }
    for (const auto& folder : readOnlyFolders) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            fail("cannot make " + folder + " read-only");
        }
    }
    for (const auto& folder : fullFolders) {
        // The root folder takes the one inode.
        if (::mount("zel-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,nr_inodes=1,mode=0700") != 0) {
            fail("cannot mount a full file system at " + folder);
        }
        const std::string probe = folder + "/probe";
        const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0 || errno != ENOSPC) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            errno = ENOTEMPTY;
            fail("the file system at " + folder + " still takes files");
        }
    }
}

bool canMountFullFileSystems()
{
    std::string folder = (std::filesystem::temp_directory_path() / "zel-full-probe-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            mountFullFileSystems({folder});
            std::_Exit(0);
        } catch (...) {
            std::_Exit(1);
        }
    }
    const auto status = child > 0 ? waitForChild(child, "the probe of full file systems") : std::nullopt;
    ::rmdir(folder.c_str());
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace zel::test_support
