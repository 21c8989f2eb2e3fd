#pragma once

// What a started program inherits of this process: its standard streams (descriptors 0 to 2) and
// nothing else. The log file, sockets, pipes and lock files that this process holds stay here, so a
// program that runs for hours can neither write into them nor keep a port bound.

namespace platform::elevation {

// The first descriptor after standard input, output and error.
inline constexpr int firstNonStandardDescriptor = 3;

// Marks every descriptor above the standard streams close-on-exec, for a forked child between the
// fork and its exec. Descriptors stay open until the exec, so the child can still report a failed
// exec through a pipe of its parent's that is close-on-exec already. Allocates nothing and calls
// only async-signal-safe functions.
void markNonStandardDescriptorsCloseOnExec() noexcept;

} // namespace platform::elevation
