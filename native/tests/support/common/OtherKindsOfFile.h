#pragma once

// What may stand where a program wants a regular file or a socket of its own and is neither: for
// tests that nothing blocks on it (a named pipe's open waits for a writer) and that it is named.
// And a thread of the kernel, which a lock may name after a reboot.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zel::test_support {

struct OtherKindOfFile {
    std::string name;
    // Makes one at the path, whose folder exists.
    std::function<void(const std::string& path)> make;
};

inline void makeNamedPipe(const std::string& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A socket's file, left behind by a socket that is closed again. Bound through a short name of its
// folder, this process's descriptor of it, so that a place deep in a long TMPDIR takes one as well:
// a socket's path has at most 107 bytes.
inline void makeSocketFile(const std::string& path)
{
    const std::filesystem::path place(path);
    const int folder = ::open(place.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0) << path;
    const std::string shortPath = "/proc/self/fd/" + std::to_string(folder) + "/" + place.filename().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(shortPath.size(), sizeof(address.sun_path)) << path;
    std::memcpy(address.sun_path, shortPath.c_str(), shortPath.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
    ::close(descriptor);
    ::close(folder);
}

// A link at the path to what make leaves at the target, made anew.
inline OtherKindOfFile linkTo(
    std::string name, const std::string& suffix, std::function<void(const std::string& target)> make)
{
    return {std::move(name), [suffix, make](const std::string& path) {
                const std::string target = path + suffix;
                std::filesystem::remove_all(target);
                make(target);
                std::filesystem::create_symlink(std::filesystem::path(target).filename(), path);
            }};
}

// Links of every form a user may leave in a place: dangling, looping, to a file or a folder of the
// user's, to another lock file that names a live process (this one).
inline std::vector<OtherKindOfFile> links()
{
    return {
        linkTo("a dangling link", ".missing", [](const std::string&) {}),
        {"a link to itself",
            [](const std::string& path) {
                std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
            }},
        linkTo("a link to a file of the user's", ".notes",
            [](const std::string& target) { std::ofstream(target) << "the user's notes\n"; }),
        linkTo("a link to a folder of the user's", ".folder",
            [](const std::string& target) {
                std::filesystem::create_directories(target);
                std::ofstream(target + "/kept") << "kept";
            }),
        linkTo("a link to a lock file of a live process", ".live.lock",
            [](const std::string& target) { std::ofstream(target) << ::getpid(); }),
    };
}

// Neither a regular file nor a folder: a named pipe, a socket's file, a link to a named pipe, and
// every form of link.
inline std::vector<OtherKindOfFile> notRegularFiles()
{
    std::vector<OtherKindOfFile> kinds{
        {"a named pipe", makeNamedPipe},
        {"a socket", makeSocketFile},
        linkTo("a link to a named pipe", ".pipe", makeNamedPipe),
    };
    for (OtherKindOfFile& link : links()) {
        kinds.push_back(std::move(link));
    }
    return kinds;
}

// What is at the path, and where it is a link, what the link leads to: each file's content and time
// of change, each folder's names. Two looks tell whether anything there was opened for writing,
// followed to a write or removed.
inline std::string whatIsAt(const std::string& path, bool followed = false)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        return "nothing";
    }
    if (S_ISLNK(status.st_mode)) {
        const std::filesystem::path target = std::filesystem::read_symlink(path);
        const std::string text = "a link to " + target.string();
        return followed
            ? text
            : text + ", which is " + whatIsAt((std::filesystem::path(path).parent_path() / target).string(), true);
    }
    if (S_ISREG(status.st_mode)) {
        std::ifstream file(path);
        std::ostringstream content;
        content << file.rdbuf();
        return "a file holding '" + content.str() + "', changed at " + std::to_string(status.st_mtim.tv_sec) + "."
            + std::to_string(status.st_mtim.tv_nsec);
    }
    if (S_ISDIR(status.st_mode)) {
        std::string names = "a folder of";
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names += " " + entry.path().filename().string();
        }
        return names;
    }
    return "another kind of file";
}

// Neither a local socket nor a folder: a named pipe, a regular file.
inline std::vector<OtherKindOfFile> notSockets()
{
    return {
        {"a named pipe", makeNamedPipe},
        {"a regular file", [](const std::string& path) { std::ofstream(path) << "not a socket"; }},
    };
}

// A thread of the system's kernel (kthreadd is 2): no program link, an empty command line, the
// kernel's flag (PF_KTHREAD) in its stat line. 0 where this process-id namespace shows none.
inline pid_t aKernelThread()
{
    constexpr unsigned long long kernelThreadFlag = 0x00200000ULL;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string field;
        // The flags are field 9: six after the name.
        for (int index = 3; index < 9 && fields >> field; ++index) { }
        unsigned long long flags = 0;
        if (fields >> flags && (flags & kernelThreadFlag) != 0) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

} // namespace zel::test_support
