#include "zel/launcher/SessionBusWarmUp.h"

#include "zel/threads/ThreadStart.h"
#include "zel/threads/ThreadStartError.h"

#include <QtDBus/QDBusConnection>

namespace zel::launcher {

SessionBusWarmUp::SessionBusWarmUp()
{
    try {
        m_thread = threads::startThread("Session Bus", [] { (void)QDBusConnection::sessionBus(); });
    } catch (const threads::ThreadStartError&) {
        // Nothing is lost: the event loop connects when it starts.
    }
}

SessionBusWarmUp::~SessionBusWarmUp()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

} // namespace zel::launcher
