#pragma once

// A child that faults for real where the signal test crash of either program raises its signal: a
// raised signal that the child blocks stays pending, where a genuine fault is delivered at once
// whatever the mask, by its default action when it is blocked. The preloaded library's first
// raise() writes through a null pointer (SIGSEGV) or runs an illegal instruction (SIGILL), and
// does it again once the handler has returned, so that the default action then ends the process:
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

#include "tests/support/common/ChildEnvironment.h"

namespace zel::test_support {

// The variable that names the fault's signal, 11 (SIGSEGV) or 4 (SIGILL), to the preloaded library.
inline constexpr const char* realFaultVariable = "ZEL_REAL_FAULT_SIGNAL";
// How many threads fault at one moment; the fault is the raiser's own where it is unset.
inline constexpr const char* realFaultThreadsVariable = "ZEL_REAL_FAULT_THREADS";
// "set-up" or "event-loop": when the fault comes, where not at the raise.
inline constexpr const char* realFaultMomentVariable = "ZEL_REAL_FAULT_MOMENT";
// "main" or "started-thread": whose stack overflows, in place of a fault.
inline constexpr const char* realFaultOverflowVariable = "ZEL_REAL_FAULT_OVERFLOW";

// LD_PRELOAD naming the preloaded library, and the fault's signal: SIGSEGV or SIGILL.
[[nodiscard]] EnvironmentChanges realFaultAtRaise(int signalNumber);

enum class FaultMoment { WhileSettingUp, InTheEventLoop };

// Two threads fault with the signal at one moment.
[[nodiscard]] EnvironmentChanges realFaultOnTwoThreads(int signalNumber, FaultMoment moment);

enum class OverflowingThread { Main, StartedByTheProgram };

// The thread's stack overflows once the main thread runs its event loop.
[[nodiscard]] EnvironmentChanges stackOverflowInTheEventLoop(OverflowingThread thread);

} // namespace zel::test_support
