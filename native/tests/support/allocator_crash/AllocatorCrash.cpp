#include "tests/support/allocator_crash/AllocatorCrash.h"

namespace zel::test_support {

EnvironmentChanges allocatorCrashAtRaise()
{
    // Without the thread caches every allocation takes the arena's lock: no handler's allocation
    // gets by on what a cache holds.
    return {{"LD_PRELOAD", std::string(ZEL_ALLOCATOR_CRASH_PRELOAD)},
        {"GLIBC_TUNABLES", std::string("glibc.malloc.tcache_count=0")}};
}

} // namespace zel::test_support
