#pragma once

// The event loop under the launcher's single-instance guard, handing over from a running launcher.

#include "zel/launcher_application/SingleInstanceClient.h"

namespace zel::launcher {

class Application;

// Asks a running launcher to quit and waits until it is gone, takes the guard, publishes the same
// request for the next start, runs the event loop and gives everything back; the loop's result.
// Throws SingleInstanceError when the running launcher does not go or the guard cannot be taken,
// its socket included (HandOverSocketNotCreated), TracedError when the running launcher cannot even
// be asked. Main thread.
[[nodiscard]] int runSingleInstance(Application& application);

// What a second launcher's request does: no updater on the way out, and the loop ends at once.
void shutdownImmediately(Application& application);

// The waits given to a running launcher. The variable ZEL_SINGLE_INSTANCE_WAIT_SECONDS shortens
// both limits (whole seconds, 1 to 29), so that tests of an unresponsive launcher need not take a
// minute; any other value is ignored.
[[nodiscard]] launcher_application::ShutdownWaits shutdownWaits();

} // namespace zel::launcher
