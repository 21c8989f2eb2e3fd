#pragma once

// File systems whose flock is not the kernel's own, for new runs of the test program: a library
// that they preload replaces flock, Qt's own among them.
//
//     const test_support::FlockRefusedInNewRuns refused;
//     test_support::runInFreshProcess([] { ... });

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <functional>
#include <string>
#include <vector>

namespace zel::test_support {

// While it lives, new runs of the test program preload the library (LD_PRELOAD); an address
// sanitizer's runtime then comes second in their list, which it is told to accept.
class FlockPreloadedInNewRuns {
public:
    explicit FlockPreloadedInNewRuns(const std::string& library);

private:
    ScopedEnvironmentVariable m_preload;
    ScopedEnvironmentVariable m_sanitizer;
};

// Every flock is refused, as a network file system without a lock manager refuses it (ENOLCK).
class FlockRefusedInNewRuns : public FlockPreloadedInNewRuns {
public:
    FlockRefusedInNewRuns();
};

// flock follows the rules of POSIX locks, as Linux's NFS client emulates it (man 2 flock): a
// whole-file byte-range lock of the process, EBADF for an exclusive lock on a descriptor not open
// for writing (a folder's among them) and for a shared one on a descriptor not open for reading.
class FlockByPosixRulesInNewRuns : public FlockPreloadedInNewRuns {
public:
    FlockByPosixRulesInNewRuns();
};

// The variables that have a program started with them take flock as FlockByPosixRulesInNewRuns
// says.
[[nodiscard]] EnvironmentChanges flockByPosixRules();

// How flock behaves in a new run of the test program.
enum class FlockRules {
    KernelsOwn,
    PosixLocks,
};

[[nodiscard]] const std::vector<FlockRules>& allFlockRules();
[[nodiscard]] const char* nameOf(FlockRules rules);

// Runs the body as runInFreshProcess does, in a new run whose flock and whose children's follow
// the rules; fails the calling test where the new run's flock does not.
void runInFreshProcessWith(FlockRules rules, const std::function<void()>& body);

} // namespace zel::test_support
