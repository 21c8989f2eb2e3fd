// Preloaded into a child (AllocatorCrash.h): the program's first raise() frees one block twice
// instead. glibc finds the second free corrupt while it holds the arena's lock and aborts right
// there, so that the SIGABRT handler runs with that lock held, as after a real heap corruption.
// Later calls are the C library's own.

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using Raise = int (*)(int);

// Found at load time: a lookup after the corruption would wait for the allocator too.
const Raise libraryRaise = reinterpret_cast<Raise>(::dlsym(RTLD_NEXT, "raise"));
std::atomic<bool> corrupted{false};

void* idle(void* /*unused*/)
{
    for (;;) {
        ::pause();
    }
}

} // namespace

extern "C" int raise(int signalNumber)
{
    if (corrupted.exchange(true)) {
        return libraryRaise(signalNumber);
    }
    // A process with a single thread frees without the arena's lock; any program with threads
    // takes it.
    pthread_t thread{};
    (void)::pthread_create(&thread, nullptr, &idle, nullptr);
    // Above the thread caches and fast bins, below the size that is mapped on its own: the frees
    // go to the arena.
    constexpr std::size_t blockSize = 100'000;
    void* volatile block = std::malloc(blockSize);
    std::free(block);
    std::free(block);
    // Only when glibc did not abort.
    std::abort();
}
