/*
 * Answers each query from the QScreen held at that moment, without caching, and relays its logical
 * DPI signal as the proxy's own.
 */
#include "zel/launcher_ui/QScreenProxy.h"

#include <QtGui/QScreen>

namespace zel::launcher_ui {

QScreenProxy::QScreenProxy(QScreen* screen)
    : m_screen(screen)
{
    connectScreen();
}

void QScreenProxy::connectScreen()
{
    // After setScreen the queries switch at once, the signal only here. Without the disconnect, a
    // second call for the same screen would make each change arrive twice.
    if (m_dpiConnection) {
        QObject::disconnect(m_dpiConnection);
    }
    m_dpiConnection = connect(
        m_screen, &QScreen::logicalDotsPerInchChanged, this, &ScreenProxyInterface::logicalDotsPerInchChanged);
}

QString QScreenProxy::name() const
{
    return m_screen->name();
}

QSize QScreenProxy::size() const
{
    return m_screen->size();
}

QSize QScreenProxy::availableSize() const
{
    return m_screen->availableSize();
}

double QScreenProxy::logicalDotsPerInch() const
{
    return m_screen->logicalDotsPerInch();
}

double QScreenProxy::physicalDotsPerInch() const
{
    return m_screen->physicalDotsPerInch();
}

double QScreenProxy::devicePixelRatio() const
{
    return m_screen->devicePixelRatio();
}

} // namespace zel::launcher_ui
