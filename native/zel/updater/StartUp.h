#pragma once

// The updater's start-up and tear-down, everything main does. Main thread.

namespace zel::updater {

// Crash handling, the log file, the report sender, then one strategy run whose code becomes the
// process exit status. Never throws.
[[nodiscard]] int run(int argc, char** argv);

} // namespace zel::updater
