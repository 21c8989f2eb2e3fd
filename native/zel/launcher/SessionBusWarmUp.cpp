#include "zel/launcher/SessionBusWarmUp.h"

#include "zel/threads/ThreadStart.h"

#include <QtDBus/QDBusConnection>

namespace zel::launcher {

SessionBusWarmUp::SessionBusWarmUp()
{
    // The connection starts Qt's D-Bus thread and waits for it without end: a machine that would
    // refuse that thread ends the start here, with its line, instead of hanging in the wait.
    threads::checkThreadStart("Qt D-Bus");
    m_thread = threads::startThread("Session Bus", [] { (void)QDBusConnection::sessionBus(); });
}

SessionBusWarmUp::~SessionBusWarmUp()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

} // namespace zel::launcher
