#include "zel/threads/Threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zel::threads {
namespace {

// The name cut to what the system keeps, and back to the start of a UTF-8 character so that
// no half character is left at the end.
std::string cutName(const char* name)
{
    std::string cut(name, strnlen(name, maxThreadNameLength));
    if (cut.size() == maxThreadNameLength && name[maxThreadNameLength] != '\0') {
        std::size_t end = cut.size();
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0U) == 0x80U) {
            --end;
        }
        cut.resize(end);
    }
    return cut;
}

} // namespace

std::uint32_t currentThreadId() noexcept
{
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

void setThreadName(std::uint32_t threadId, const char* name) noexcept
{
    if (name == nullptr) {
        return;
    }
    try {
        const std::string cut = cutName(name);
        if (threadId == currentThreadId()) {
            ::pthread_setname_np(::pthread_self(), cut.c_str());
            return;
        }
        // Another thread is named through its entry in the process's task list, which holds
        // only this process's threads.
        const std::string commPath = "/proc/self/task/" + std::to_string(threadId) + "/comm";
        if (std::FILE* file = std::fopen(commPath.c_str(), "we")) {
            std::fwrite(cut.data(), 1, cut.size(), file);
            std::fclose(file);
        }
    } catch (...) {
        // Naming is a debugging aid: a failure to allocate the texts leaves the name as it was.
    }
}

void setThreadName(std::thread& thread, const char* name) noexcept
{
    if (name == nullptr || !thread.joinable()) {
        return;
    }
    try {
        ::pthread_setname_np(thread.native_handle(), cutName(name).c_str());
    } catch (...) {
        // As above.
    }
}

} // namespace zel::threads
