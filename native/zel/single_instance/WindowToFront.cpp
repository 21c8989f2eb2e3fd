/*
 * Passes the request to the platform's window focus object, converting the id to pid_t.
 */
#include "zel/single_instance/WindowToFront.h"

#include "platform/window_focus/WindowFocus.h"

namespace zel::single_instance {

bool bringProcessWindowToFront(std::uint32_t processId)
{
    return platform::window_focus::systemWindowFocus()->bringProcessWindowToFront(static_cast<pid_t>(processId));
}

} // namespace zel::single_instance
