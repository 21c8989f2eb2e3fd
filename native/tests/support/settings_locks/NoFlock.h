#pragma once

// A file system that takes no flock, as a network file system without a lock manager answers
// (ENOLCK): a library that new runs of the test program preload refuses every flock of theirs,
// Qt's own among them.
//
//     const test_support::FlockRefusedInNewRuns refused;
//     test_support::runInFreshProcess([] { ... });

#include "tests/support/common/ScopedEnvironmentVariable.h"

namespace zel::test_support {

// While it lives, new runs of the test program preload the library (LD_PRELOAD); an address
// sanitizer's runtime then comes second in their list, which it is told to accept.
class FlockRefusedInNewRuns {
public:
    FlockRefusedInNewRuns();

private:
    ScopedEnvironmentVariable m_preload;
    ScopedEnvironmentVariable m_sanitizer;
};

} // namespace zel::test_support
