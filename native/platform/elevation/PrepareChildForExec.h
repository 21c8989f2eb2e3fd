#pragma once

// What a started program inherits of this process: its standard streams (descriptors 0 to 2) and
// nothing else. The log file, sockets, pipes and lock files that this process holds stay here, so a
// program that runs for hours can neither write into them nor keep a port bound. And the soft limit
// on open descriptors that this process was started with, not the one it raised itself to. And every
// signal at its default action, none blocked, whatever this process or the starting thread had.

namespace platform::elevation {

// For a forked child between its fork and its exec: marks every descriptor above the standard
// streams close-on-exec, sets the soft descriptor limit back to this process's start
// (zel::fundamentals::restoreStartDescriptorLimit), sets every signal's action to its default and
// unblocks every signal. Descriptors stay open until the exec, so the
// child can still report a failed exec through a pipe of its parent's that is close-on-exec
// already. Allocates nothing and calls only async-signal-safe functions.
void prepareChildForExec() noexcept;

} // namespace platform::elevation
