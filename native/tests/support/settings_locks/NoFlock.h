#pragma once

// A file system that takes no flock, as a network file system without a lock manager answers
// (ENOLCK): a library that a new run of the test program preloads refuses every flock of it, Qt's
// own among them.
//
//     const ScopedEnvironmentVariable refused("LD_PRELOAD", test_support::noFlockPreload());
//     test_support::runInFreshProcess([] { ... });

namespace zel::test_support {

// The library's path, for LD_PRELOAD.
[[nodiscard]] const char* noFlockPreload();

} // namespace zel::test_support
