#pragma once

// The launcher's start-up and tear-down, everything main does. Main thread.

#include "zel/fundamentals/NamedDeferredAction.h"

#include <string>
#include <vector>

namespace zel::launcher {

class Application;

// The whole run of the launcher; its result is the process exit status.
[[nodiscard]] int run(int argc, char** argv);

// Registers the types that queued connections carry, under every name their signals use.
void registerLauncherMetaTypes();

// Starts logging to "ZELlauncher.log", or, while another launcher runs, to a file of its own.
void initialiseLogging();

// Builds the application, runs it and takes it apart again; its result is the process exit status.
// The crash handling ends with the event loop, before anything is taken apart: a crash of the
// tear-down must not start the game. A start that cannot have what it needs (threads, descriptors,
// its settings) ends with a line saying so and -1.
[[nodiscard]] int runLauncherApplication(
    int& argc, char** argv, fundamentals::NamedDeferredAction crashHandlingRemoval);

// The event loop under the single-instance guard. A guard that cannot be taken (another launcher
// runs and does not give way) ends in the emergency launch and -1.
[[nodiscard]] int runApplication(int& argc, char*** argv, Application& application);

} // namespace zel::launcher
