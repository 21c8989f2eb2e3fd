#pragma once

// A child that faults for real where the signal test crash of either program raises its signal: a
// raised signal that the child blocks stays pending, where a genuine fault is delivered at once
// whatever the mask, by its default action when it is blocked. The preloaded library's first
// raise() writes through a null pointer (SIGSEGV) or runs an illegal instruction (SIGILL) instead:
//
//     world.variables = test_support::realFaultAtRaise(SIGILL);
//
// Or two threads fault at one moment, while the program sets itself up (where its crash handling's
// set-up has given every crash signal its handler) or once its main thread runs its event loop:
//
//     world.variables = test_support::realFaultOnTwoThreads(SIGSEGV, FaultMoment::WhileSettingUp);
//
// Or, once the main thread runs its event loop, a thread's stack overflows (unbounded recursion,
// a SIGSEGV on the stack's guard page): the main thread's, or that of a thread the program started
// itself, one that gave itself an alternate signal stack and now waits in a futex:
//
//     world.variables = test_support::stackOverflowInTheEventLoop(OverflowingThread::StartedByTheProgram);
//
// Or, once the main thread runs its event loop, such a started thread stores where nothing is mapped
// (Faults.h's MappedFault), and the crash's handling maps that address as it writes its line, as its
// own allocations may: a handler that returned to the store would have the program run on.
//
//     world.variables = test_support::faultWhoseAddressTheHandlingMaps(MappedFault::FreedHeapBlock);
//
// Or, as the first process of a process-id namespace ends with _exit (after a crash), another
// thread faults with SIGSEGV, having said so on standard error (anotherFaultAsTheFirstProcessEnds).

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/real_fault/Faults.h"

#include <array>
#include <string_view>

namespace zel::test_support {

// The variable that names the fault's signal, 11 (SIGSEGV) or 4 (SIGILL), to the preloaded library.
inline constexpr const char* realFaultVariable = "ZEL_REAL_FAULT_SIGNAL";
// How many threads fault at one moment; the fault is the raiser's own where it is unset.
inline constexpr const char* realFaultThreadsVariable = "ZEL_REAL_FAULT_THREADS";
// "set-up" or "event-loop": when the fault comes, where not at the raise.
inline constexpr const char* realFaultMomentVariable = "ZEL_REAL_FAULT_MOMENT";
// "main" or "started-thread": whose stack overflows, in place of a fault.
inline constexpr const char* realFaultOverflowVariable = "ZEL_REAL_FAULT_OVERFLOW";

// The form of a store where nothing is mapped, named as MappedFault's values in order.
inline constexpr const char* realFaultMappedVariable = "ZEL_REAL_FAULT_MAPPED";
inline constexpr std::array<std::string_view, 3> mappedFaultNames{
    "freed-heap-block", "unmapped-address", "stack-frame-too-large"};
// Set: another thread faults as process 1 of a namespace ends with _exit.
inline constexpr const char* realFaultAsTheFirstProcessEndsVariable = "ZEL_REAL_FAULT_AS_THE_FIRST_PROCESS_ENDS";
// What that thread says on standard error just before it faults.
inline constexpr std::string_view faultAsTheFirstProcessEndsLine = "Another thread faults as process 1 ends.";

// LD_PRELOAD naming the preloaded library, and the fault's signal: SIGSEGV or SIGILL.
[[nodiscard]] EnvironmentChanges realFaultAtRaise(int signalNumber);

enum class FaultMoment { WhileSettingUp, InTheEventLoop };

// Two threads fault with the signal at one moment.
[[nodiscard]] EnvironmentChanges realFaultOnTwoThreads(int signalNumber, FaultMoment moment);

enum class OverflowingThread { Main, StartedByTheProgram };

// The thread's stack overflows once the main thread runs its event loop.
[[nodiscard]] EnvironmentChanges stackOverflowInTheEventLoop(OverflowingThread thread);

// A thread the program started stores where nothing is mapped once the event loop runs, and the
// crash's line maps the address.
[[nodiscard]] EnvironmentChanges faultWhoseAddressTheHandlingMaps(MappedFault fault);

// Another thread faults as process 1 of a namespace ends with _exit.
[[nodiscard]] EnvironmentChanges anotherFaultAsTheFirstProcessEnds();

} // namespace zel::test_support
