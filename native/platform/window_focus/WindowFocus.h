#pragma once

// Bringing a process's top-level window to the front of the desktop. On this platform the desktop
// is the X display named by DISPLAY; a process is known by the _NET_WM_PID its windows carry.

#include <memory>

#include <sys/types.h>

namespace platform::window_focus {

class WindowFocus {
public:
    virtual ~WindowFocus() = default;
    // True when a mapped top-level window of the process was found and asked to become the
    // active window; false when the process has none (yet) or no display is reachable.
    virtual bool bringProcessWindowToFront(pid_t processId) = 0;
};

// The desktop's own.
[[nodiscard]] std::shared_ptr<WindowFocus> systemWindowFocus();

} // namespace platform::window_focus
