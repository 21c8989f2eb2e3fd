#pragma once

// The updater's start-up and tear-down, everything main does. Main thread.

#include <thread>

namespace zel::updater {

// Crash handling, the log file, the report sender, then one strategy run whose code becomes the
// process exit status. Never throws.
[[nodiscard]] int run(int argc, char** argv);

// Builds the application, runs the strategy on its worker and ends; the result is the process exit
// status. The OpenSSL set-up, where it runs, is joined once the application exists. An application
// that cannot be built for want of descriptors or of its settings ends with InvalidData and the
// start's failure line.
[[nodiscard]] int runApplication(int argc, char** argv, std::jthread& openSslSetUp);

} // namespace zel::updater
