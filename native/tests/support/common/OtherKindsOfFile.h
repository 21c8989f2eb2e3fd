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
#include <vector>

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

// A socket's file, left behind by a socket that is closed again.
inline void makeSocketFile(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path)) << path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
    ::close(descriptor);
}

// Neither a regular file nor a folder: a named pipe, a socket's file, a link to a named pipe.
inline std::vector<OtherKindOfFile> notRegularFiles()
{
    return {
        {"a named pipe", makeNamedPipe},
        {"a socket", makeSocketFile},
        {"a link to a named pipe",
            [](const std::string& path) {
                makeNamedPipe(path + ".pipe");
                std::filesystem::create_symlink(path + ".pipe", path);
            }},
    };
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
