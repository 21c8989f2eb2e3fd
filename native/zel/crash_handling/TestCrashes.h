#pragma once

namespace zel::crash_handling {

// Throws, at random, a standard exception or a C string that nothing catches, so that the
// terminate handler reports it.
[[noreturn]] void crashException();

// Raises one of the handled signals at random, logs the raise's result and ends the process with
// exit code 0.
[[noreturn]] void crashSignal();

} // namespace zel::crash_handling
