#include "tests/support/common/SystemCallFiles.h"

#include <climits>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

constexpr int none = -1;

// Where a call names a file: a path argument, read against a folder descriptor argument (none:
// the working folder), or, with no path argument, a descriptor argument alone.
struct NamedFile {
    int folder;
    int path;
};

const std::unordered_map<std::uint64_t, std::vector<NamedFile>>& namedFiles()
{
    static const std::unordered_map<std::uint64_t, std::vector<NamedFile>> calls{
#ifdef SYS_open
        {SYS_open, {{none, 0}}},
#endif
#ifdef SYS_creat
        {SYS_creat, {{none, 0}}},
#endif
#ifdef SYS_rename
        {SYS_rename, {{none, 0}, {none, 1}}},
#endif
#ifdef SYS_unlink
        {SYS_unlink, {{none, 0}}},
#endif
#ifdef SYS_rmdir
        {SYS_rmdir, {{none, 0}}},
#endif
#ifdef SYS_mkdir
        {SYS_mkdir, {{none, 0}}},
#endif
#ifdef SYS_link
        {SYS_link, {{none, 0}, {none, 1}}},
#endif
#ifdef SYS_symlink
        {SYS_symlink, {{none, 1}}},
#endif
#ifdef SYS_chmod
        {SYS_chmod, {{none, 0}}},
#endif
        {SYS_openat, {{0, 1}}},
        {SYS_openat2, {{0, 1}}},
        {SYS_renameat, {{0, 1}, {2, 3}}},
        {SYS_renameat2, {{0, 1}, {2, 3}}},
        {SYS_linkat, {{0, 1}, {2, 3}}},
        {SYS_symlinkat, {{1, 2}}},
        {SYS_unlinkat, {{0, 1}}},
        {SYS_mkdirat, {{0, 1}}},
        {SYS_mknodat, {{0, 1}}},
        {SYS_fchmodat, {{0, 1}}},
        {SYS_fchownat, {{0, 1}}},
        {SYS_utimensat, {{0, 1}}},
        {SYS_truncate, {{none, 0}}},
        {SYS_write, {{0, none}}},
        {SYS_writev, {{0, none}}},
        {SYS_pwrite64, {{0, none}}},
        {SYS_pwritev, {{0, none}}},
        {SYS_pwritev2, {{0, none}}},
        {SYS_ftruncate, {{0, none}}},
        {SYS_fallocate, {{0, none}}},
        {SYS_fchmod, {{0, none}}},
        {SYS_fchown, {{0, none}}},
        {SYS_copy_file_range, {{2, none}}},
        {SYS_sendfile, {{0, none}}},
        {SYS_splice, {{2, none}}},
    };
    return calls;
}

// A text of the thread's memory up to its end, read a page at a time so that a text near the end
// of a mapping is read whole.
std::optional<std::string> textAt(pid_t thread, std::uint64_t address)
{
    if (address == 0) {
        return std::nullopt;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::string text;
    while (text.size() < PATH_MAX) {
        const std::uint64_t next = address + text.size();
        std::string chunk(page - next % page, '\0');
        iovec local{chunk.data(), chunk.size()};
        // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in the other process.
        iovec remote{reinterpret_cast<void*>(next), chunk.size()};
        const ssize_t read = ::process_vm_readv(thread, &local, 1, &remote, 1, 0);
        if (read <= 0) {
            return std::nullopt;
        }
        const std::size_t end = chunk.find('\0');
        if (end < static_cast<std::size_t>(read)) {
            return text.append(chunk, 0, end);
        }
        text.append(chunk, 0, static_cast<std::size_t>(read));
    }
    return std::nullopt;
}

std::string linkTarget(const std::string& link)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : target.string();
}

// What a descriptor of the thread names (AT_FDCWD: its working folder).
std::string descriptorTarget(pid_t thread, std::uint64_t descriptor)
{
    const std::string process = "/proc/" + std::to_string(thread);
    if (static_cast<int>(descriptor) == AT_FDCWD) {
        return linkTarget(process + "/cwd");
    }
    return linkTarget(process + "/fd/" + std::to_string(static_cast<int>(descriptor)));
}

} // namespace

std::vector<std::string> filesNamedBy(pid_t thread, std::uint64_t number, const std::uint64_t (&arguments)[6])
{
    std::vector<std::string> files;
    const auto call = namedFiles().find(number);
    if (call == namedFiles().end()) {
        return files;
    }
    for (const NamedFile& named : call->second) {
        const std::uint64_t folder
            = named.folder == none ? static_cast<std::uint64_t>(AT_FDCWD) : arguments[named.folder];
        const auto path = named.path == none ? std::optional<std::string>() : textAt(thread, arguments[named.path]);
        // A descriptor alone, or an empty or missing path with a descriptor (utimensat, AT_EMPTY_PATH).
        if (!path || path->empty()) {
            if (named.path != none && named.folder == none) {
                continue;
            }
            if (const std::string target = descriptorTarget(thread, folder); target.starts_with('/')) {
                files.push_back(target);
            }
            continue;
        }
        if (path->starts_with('/')) {
            files.push_back(*path);
        } else if (const std::string base = descriptorTarget(thread, folder); !base.empty()) {
            files.push_back(base + '/' + *path);
        }
    }
    return files;
}

} // namespace zel::test_support
