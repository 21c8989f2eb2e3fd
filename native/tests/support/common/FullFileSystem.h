#pragma once

// Folders on which no file or folder can be created for want of space (ENOSPC), for tests of what
// a full disk does (and read-only folders, for what a read-only disk does): a tmpfs without a free
// inode mounted in a private mount namespace of another process, so that nothing outside it sees
// it and it goes with that process. And folders on a nearly full disk: a small tmpfs filled to a
// few bytes short of full.

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test_support {

// Whether this machine lets a process do so (as root, or in a user namespace of its own). Asked in
// a child, so that this process stays as it was.
[[nodiscard]] bool canMountFullFileSystems();

// For a process with one thread (a test program's entry before it starts any, a death test's
// statement in the thread-safe style): moves it into mount and, unless it is root, user namespaces
// of its own and mounts a full file system at each existing folder, hiding what the folder holds.
// Throws std::system_error.
void mountFullFileSystems(const std::vector<std::string>& folders);

// The same, and besides binds each existing folder of readOnlyFolders onto itself read-only, so
// that nothing below it can be made, changed or removed (EROFS), also by root.
void mountFileSystems(const std::vector<std::string>& fullFolders, const std::vector<std::string>& readOnlyFolders);

// The same in two steps, for a child forked from a process with threads, which may do nothing but
// system calls before its execve: what it needs, made before the fork; then the mounts.
struct MountPlan {
    std::string groupsDenied;
    std::string userMap;
    std::string groupMap;
    std::vector<std::string> fullFolders;
    std::vector<std::string> probes;
    std::vector<std::string> readOnlyFolders;
};

struct MountFailure {
    // Nothing when the mounts are made.
    const char* what = nullptr;
    const char* folder = "";
    int error = 0;

    explicit operator bool() const noexcept { return what != nullptr; }
};

[[nodiscard]] MountPlan planMounts(
    const std::vector<std::string>& fullFolders, const std::vector<std::string>& readOnlyFolders);
[[nodiscard]] MountFailure mountPlanned(const MountPlan& plan) noexcept;

// Where the file that fills a small file system sits: at the folder's top, or outside the folder
// (on the same file system), for a program that empties the folder and would remove the filler.
enum class FillerPlace { InTheFolder, OutsideTheFolder };

// For a process with one thread, as mountFullFileSystems: mounts a small file system (a tmpfs
// of its own that takes files, of a mebibyte or as much more as the folder's content and freeBytes
// need) at the existing folder, holding a copy of the files and folders the folder held, and fills
// it with a file of its own (smallFileSystemFiller) until only freeBytes, rounded down to its pages
// of 4096 bytes, are free. Throws std::system_error.
void mountSmallFileSystem(
    const std::string& folder, std::uint64_t freeBytes, FillerPlace filler = FillerPlace::InTheFolder);

// Unmounts the small file system of mountSmallFileSystem and leaves in the folder what the small
// one held (without its filler), in place of what the folder held before. Throws std::system_error
// or std::filesystem::filesystem_error.
void unmountSmallFileSystem(const std::string& folder);

// The name of the file that fills a small file system, at its top; and of the folder there that is
// bound onto the folder when the filler sits outside it.
inline constexpr const char* smallFileSystemFiller = ".zel-filler";
inline constexpr const char* smallFileSystemContent = ".zel-content";

} // namespace zel::test_support
