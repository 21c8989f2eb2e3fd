#pragma once

// The argument or environment list that execve and posix_spawn take, made before a fork: the
// pointers into the texts, ending in a null. The texts must outlive the list. And the execve of a
// child forked from a process with threads.

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace zel::test_support {

[[nodiscard]] inline std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// execve, tried again for a while as long as the program file is busy (ETXTBSY): a child that
// another thread forked while a copy of the program was being written holds it open for writing
// until its own execve. Returns only when the execve failed, with errno set. Async-signal-safe.
inline void execveOnceFree(const char* program, char* const argv[], char* const envp[]) noexcept
{
    constexpr int attempts = 1000;
    constexpr timespec pause{0, 10'000'000};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        ::execve(program, argv, envp);
        if (errno != ETXTBSY) {
            return;
        }
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace zel::test_support
