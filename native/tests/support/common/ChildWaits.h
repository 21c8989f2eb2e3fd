#pragma once

// Every wait of the tests on a child process ends. A child that outlives its bound has the stacks
// of its threads written to the test's output (gdb's, where it is installed) and is killed with its
// own children, and the test fails naming it: a hang then costs one test its bound and says where
// it hung, instead of costing the run its time-out and saying nothing.

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

class QProcess;

namespace zel::test_support {

// How long a child may take before it counts as hung: far beyond what any run of the tests takes
// on a loaded machine, well within a test entry's time-out.
inline constexpr std::chrono::seconds childWaitLimit{180};

// Writes the stacks of every thread of the process to standard error: gdb's in batch mode where it
// is installed and may attach (not to a process that this one traces), else what the kernel shows
// of each thread (its state, system call, wait channel and kernel stack).
void printStacks(pid_t pid);

// The child (named for the message, as "the updater run") outlived the bound: writes its stacks
// and those of its descendants, kills them all and answers the failure message that names it.
// Does not reap it and fails no test: for a thread that is not the test's.
[[nodiscard]] std::string endOverdueChild(pid_t pid, const std::string& name, std::chrono::milliseconds bound);

// Waits at most the bound for the child to end and reaps it: its wait status, or nothing when it
// outlived the bound and was ended as endOverdueChild ends it (then reaped too), or could not be
// waited for; the calling test then fails naming it.
[[nodiscard]] std::optional<int> waitForChild(
    pid_t pid, const std::string& name, std::chrono::milliseconds bound = childWaitLimit);

// The same for a child of QProcess, which reaps its children itself: true when it finished in time,
// false as well when it was not running (as QProcess::waitForFinished answers).
[[nodiscard]] bool waitForFinished(
    QProcess& process, const std::string& name, std::chrono::milliseconds bound = childWaitLimit);

} // namespace zel::test_support
