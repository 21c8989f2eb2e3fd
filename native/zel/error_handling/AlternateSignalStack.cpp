#include "zel/error_handling/AlternateSignalStack.h"

#include <csignal>

#include <sys/mman.h>
#include <unistd.h>

namespace zel::error_handling {
namespace {

// The thread's stack from its first call to its end: the thread_local's destructor runs as the
// thread ends (the main thread's as the process exits).
class ThreadAlternateStack {
public:
    ThreadAlternateStack() noexcept
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t length = page + alternateSignalStackSize;
        // Reserved, not committed: a handling takes only the pages it touches.
        void* mapping = ::mmap(
            nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED) {
            return;
        }
        // The lowest page guards what lies below: a handling that overflows this stack faults
        // there rather than writing over another mapping.
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(mapping) + page;
        stack.ss_size = alternateSignalStackSize;
        if (::mprotect(mapping, page, PROT_NONE) != 0 || ::sigaltstack(&stack, &m_previous) != 0) {
            ::munmap(mapping, length);
            return;
        }
        m_mapping = mapping;
        m_length = length;
    }

    ~ThreadAlternateStack()
    {
        if (m_mapping == nullptr) {
            return;
        }
        stack_t current{};
        // Never while a handler runs on it (a crash whose handling ends the process from here).
        if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_ONSTACK) != 0) {
            return;
        }
        if ((m_previous.ss_flags & SS_DISABLE) != 0) {
            m_previous = stack_t{};
            m_previous.ss_flags = SS_DISABLE;
        }
        if (::sigaltstack(&m_previous, nullptr) == 0) {
            ::munmap(m_mapping, m_length);
        }
    }

    ThreadAlternateStack(const ThreadAlternateStack&) = delete;
    ThreadAlternateStack& operator=(const ThreadAlternateStack&) = delete;

    [[nodiscard]] bool made() const noexcept { return m_mapping != nullptr; }

private:
    void* m_mapping = nullptr;
    std::size_t m_length = 0;
    stack_t m_previous{};
};

// Made on the thread's first call only: a thread that never asks takes nothing.
[[nodiscard]] const ThreadAlternateStack*& thisThreadsStack() noexcept
{
    thread_local const ThreadAlternateStack* stack = nullptr;
    return stack;
}

} // namespace

bool giveThisThreadAnAlternateSignalStack() noexcept
{
    if (thisThreadsStack() != nullptr) {
        return thisThreadsStack()->made();
    }
    thread_local const ThreadAlternateStack stack;
    thisThreadsStack() = &stack;
    return stack.made();
}

bool hasAlternateSignalStack() noexcept
{
    return thisThreadsStack() != nullptr && thisThreadsStack()->made();
}

} // namespace zel::error_handling
