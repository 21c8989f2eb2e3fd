#pragma once

// A child that faults for real where the signal test crash of either program raises its signal: a
// raised signal that the child blocks stays pending, where a genuine fault is delivered at once
// whatever the mask, by its default action when it is blocked. The preloaded library's first
// raise() writes through a null pointer (SIGSEGV) or runs an illegal instruction (SIGILL), and
// does it again once the handler has returned, so that the default action then ends the process:
//
//     world.variables = test_support::realFaultAtRaise(SIGILL);

#include "tests/support/common/ChildEnvironment.h"

namespace zel::test_support {

// The variable that names the fault's signal, 11 (SIGSEGV) or 4 (SIGILL), to the preloaded library.
inline constexpr const char* realFaultVariable = "ZEL_REAL_FAULT_SIGNAL";

// LD_PRELOAD naming the preloaded library, and the fault's signal: SIGSEGV or SIGILL.
[[nodiscard]] EnvironmentChanges realFaultAtRaise(int signalNumber);

} // namespace zel::test_support
