#pragma once

// A child that crashes inside the allocator while the allocator holds its lock: the program's own
// raise() (the crash tests of both programs raise their signal) frees a block twice, and glibc
// aborts inside that free with the arena's lock held. Every allocation of the child takes that lock,
// so that any allocation of its SIGABRT handler waits for it for ever:
//
//     world.variables = test_support::allocatorCrashAtRaise();

#include "tests/support/common/ChildEnvironment.h"

namespace zel::test_support {

// LD_PRELOAD naming the preloaded library, and GLIBC_TUNABLES without the thread caches.
[[nodiscard]] EnvironmentChanges allocatorCrashAtRaise();

} // namespace zel::test_support
