#pragma once

// Qt's event loop, when it starts, sets up the accessibility bridge, which connects to the
// desktop's session bus and waits for the connection. Without a session bus, D-Bus first tries to
// start one, a fork of this large process. Connected while the window is built, on a thread of its
// own, the bus is ready when the loop starts, and the page's load, queued for the loop's first
// turn, does not wait for it. Qt keeps the connection for the process, for the bridge to take.

#include <thread>

namespace zel::launcher {

class SessionBusWarmUp {
public:
    // Starts connecting. Throws threads::ThreadStartError when the system would refuse this thread
    // or Qt's D-Bus thread, which the event loop's bridge needs as well.
    SessionBusWarmUp();
    // Waits for the attempt, which the event loop would have waited for as well.
    ~SessionBusWarmUp();

    SessionBusWarmUp(const SessionBusWarmUp&) = delete;
    SessionBusWarmUp& operator=(const SessionBusWarmUp&) = delete;

private:
    std::thread m_thread;
};

} // namespace zel::launcher
