#pragma once

// The event loop under the launcher's single-instance guard.

namespace zel::launcher {

class Application;

// Takes the guard, runs the event loop and gives the guard back; the loop's result. Throws
// SingleInstanceError when the guard cannot be taken. Main thread.
[[nodiscard]] int runSingleInstance(Application& application);

} // namespace zel::launcher
