#pragma once

// Faults for real, as a bad pointer or a bad jump does: delivered at once whatever the thread's mask,
// and run again should the signal's handler return.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zel::test_support {

[[noreturn]] inline void writeThroughANullPointer()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

[[noreturn]] inline void runAnIllegalInstruction()
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("ud2");
#elif defined(__aarch64__)
    asm volatile("udf #0");
#endif
    std::abort();
}

// SIGILL by an illegal instruction, anything else by a write through a null pointer (SIGSEGV).
[[noreturn]] inline void faultForReal(int signalNumber)
{
    if (signalNumber == SIGILL) {
        runAnIllegalInstruction();
    }
    writeThroughANullPointer();
}

namespace internals {

// Never set: the recursion's only way out, so that it reads as a recursion that may end.
inline volatile bool stopTheRecursion = false;

// Not a tail call, which the compiler could turn into a loop: the frame is read after the call.
[[gnu::noinline]] inline int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (stopTheRecursion) {
        return frame[0];
    }
    return recurse(depth + 1) + frame[0];
}

} // namespace internals

// Recurses without end, as a runaway recursion does, until the thread's stack is used up and the
// guard page below it faults (SIGSEGV): the thread's own stack has no room left for a handler.
[[noreturn]] inline void overflowTheStack()
{
    (void)internals::recurse(0);
    std::abort();
}

// The main thread's stack grows up to the stack limit, which may be none: bounded to 8 MiB first,
// the usual limit, before it overflows.
[[noreturn]] inline void overflowTheMainThreadsStack()
{
    constexpr rlim_t bound = rlim_t{8} << 20U;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur > bound) {
        limit.rlim_cur = bound;
        (void)::setrlimit(RLIMIT_STACK, &limit);
    }
    overflowTheStack();
}

// A store where nothing is mapped, at an address that a later mapping may take, so that the same
// store would succeed once that mapping is there.
enum class MappedFault {
    // Into a freed heap block of 16 MiB: glibc serves a block that large with mmap and unmaps it
    // when it is freed, the common use-after-free of a large buffer.
    FreedHeapBlock,
    // To an address whose mapping was just unmapped.
    UnmappedAddress,
    // Through a stack frame too large for its thread's stack: the frame reaches past the stack's
    // guard page to the first page below it where nothing is mapped.
    StackFrameTooLarge,
};

namespace internals {

[[nodiscard]] inline std::uintptr_t pageSize()
{
    return static_cast<std::uintptr_t>(::getpagesize());
}

[[nodiscard]] inline std::uintptr_t pageOf(std::uintptr_t address)
{
    return address & ~(pageSize() - 1);
}

[[nodiscard]] inline bool isUnmapped(std::uintptr_t address)
{
    unsigned char resident = 0;
    return ::mincore(reinterpret_cast<void*>(pageOf(address)), pageSize(), &resident) != 0 && errno == ENOMEM;
}

// Another thread's mapping may take the freed space before it is checked: a few tries.
constexpr int freeSpaceTries = 8;

[[nodiscard]] inline std::uintptr_t aFreedHeapBlock()
{
    constexpr std::size_t blockSize = std::size_t{16} << 20U;
    for (int tries = 0; tries < freeSpaceTries; ++tries) {
        void* block = std::malloc(blockSize);
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        std::free(block);
        if (address != 0 && isUnmapped(address)) {
            return address;
        }
    }
    // The allocator kept the block: the fault would not come.
    std::abort();
}

[[nodiscard]] inline std::uintptr_t anAddressJustUnmapped()
{
    const std::size_t size = 16 * pageSize();
    for (int tries = 0; tries < freeSpaceTries; ++tries) {
        void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            break;
        }
        (void)::munmap(mapping, size);
        const auto address = reinterpret_cast<std::uintptr_t>(mapping);
        if (isUnmapped(address)) {
            return address;
        }
    }
    std::abort();
}

// On the calling thread: near the top of the first page below its stack (and below whatever is
// mapped next to it) where nothing is mapped.
[[nodiscard]] inline std::uintptr_t belowThisThreadsStack()
{
    volatile char onTheStack = 0;
    std::uintptr_t page = pageOf(reinterpret_cast<std::uintptr_t>(&onTheStack));
    while (!isUnmapped(page)) {
        if (page < pageSize()) {
            std::abort();
        }
        page -= pageSize();
    }
    return page + pageSize() - 64;
}

// Moves the stack pointer down to the address, as the prologue of a frame that large does, stores
// there and moves it back. A signal's handler then runs on the thread's alternate signal stack.
[[gnu::noinline]] inline void storeInAFrameReachingDownTo(std::uintptr_t address)
{
#if defined(__x86_64__)
    asm volatile("mov %%rsp, %%rax\n\t"
                 "mov %0, %%rsp\n\t"
                 "movb $1, (%%rsp)\n\t"
                 "mov %%rax, %%rsp"
                 :
                 : "r"(address & ~std::uintptr_t{15})
                 : "rax", "memory");
#elif defined(__aarch64__)
    asm volatile("mov x9, sp\n\t"
                 "mov sp, %0\n\t"
                 "strb wzr, [sp]\n\t"
                 "mov sp, x9"
                 :
                 : "r"(address & ~std::uintptr_t{15})
                 : "x9", "memory");
#endif
}

} // namespace internals

// Where the fault's store goes: nothing is mapped there now. For a frame too large for its stack, on
// the thread that then stores.
[[nodiscard]] inline std::uintptr_t addressWithNothingMapped(MappedFault fault)
{
    switch (fault) {
    case MappedFault::FreedHeapBlock:
        return internals::aFreedHeapBlock();
    case MappedFault::UnmappedAddress:
        return internals::anAddressJustUnmapped();
    case MappedFault::StackFrameTooLarge:
        return internals::belowThisThreadsStack();
    }
    std::abort();
}

// Stores at that address as the fault does. Comes back only where something was mapped there
// meanwhile and the signal's handler returned to the store.
inline void storeWhereNothingIsMapped(MappedFault fault, std::uintptr_t address)
{
    if (fault == MappedFault::StackFrameTooLarge) {
        internals::storeInAFrameReachingDownTo(address);
    } else {
        *reinterpret_cast<volatile char*>(address) = 1;
    }
}

// Maps a writable page where the address lies, as an allocation of the crash's handling may come to
// lie there; false where something is mapped there already.
inline bool mapThePageOf(std::uintptr_t address)
{
    void* const page = reinterpret_cast<void*>(internals::pageOf(address));
    return ::mmap(page, internals::pageSize(), PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0)
        == page;
}

// Each of `threads` callers waits until all have come, then faults: one bad pointer used by several
// threads at one moment. One meeting for each such moment.
class FaultMeeting {
public:
    explicit FaultMeeting(int threads)
        : m_threads(threads)
    {
    }

    [[noreturn]] void faultTogether(int signalNumber)
    {
        m_arrived.fetch_add(1);
        while (m_arrived.load() < m_threads) { }
        faultForReal(signalNumber);
    }

private:
    const int m_threads;
    std::atomic<int> m_arrived{0};
};

} // namespace zel::test_support
