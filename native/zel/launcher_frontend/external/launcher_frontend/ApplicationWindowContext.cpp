/*
 * Relays the page's window calls as Qt signals and carries the native side's answers back to it.
 * Each page slot packs its plain arguments into what the signal takes and emits one request; no
 * window is touched here. The active flag is the one piece of state kept.
 */
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationWindowContext.h"

#include "zel/frontend_contexts/ChannelConventions.h"

namespace zel::launcher_frontend {

ApplicationWindowContext::ApplicationWindowContext(QObject* parent)
    : FrontendContext(parent)
{
}

frontend_contexts::ContextRegistration ApplicationWindowContext::registration()
{
    return {QStringLiteral("applicationWindow"), this, {}};
}

void ApplicationWindowContext::addDraggableRegion(int x, int y, int width, int height)
{
    emit addingDraggableRegionRequested(QRect(x, y, width, height));
}

void ApplicationWindowContext::addNonDraggableRegion(int x, int y, int width, int height)
{
    emit addingNonDraggableRegionRequested(QRect(x, y, width, height));
}

void ApplicationWindowContext::clearAllRegions()
{
    emit clearingAllRegionsRequested();
}

void ApplicationWindowContext::hide()
{
    emit hideWindow();
}

void ApplicationWindowContext::minimize()
{
    emit minimizeWindow();
}

void ApplicationWindowContext::resize(int width, int height)
{
    emit resizeWindow(QSize(width, height));
}

void ApplicationWindowContext::show()
{
    emit showWindow();
}

void ApplicationWindowContext::showVirtualKeyboard(const QString& fieldName, int maxLength, bool isPassword)
{
    // The sign is tested before the cast, because a negative int cast straight to unsigned would
    // become a huge limit: -1 would give 4294967295. A maximum of 20 stays 20, while 0 and -1 both
    // become 255.
    const std::uint32_t length = maxLength > 0 ? static_cast<std::uint32_t>(maxLength) : defaultKeyboardMaxLength;
    emit virtualKeyboardRequested(fieldName, length, isPassword);
}

void ApplicationWindowContext::onVirtualKeyboardInputFinished(const fundamentals::Optional<std::string>& value)
{
    emit virtualKeyboardInputFinished(frontend_contexts::toPageValue(value));
}

void ApplicationWindowContext::setIsActive(bool isActive)
{
    // The value is stored before the signal leaves, so a reader of isActive during the signal gets
    // the new one.
    if (frontend_contexts::storeIfChanged(m_isActive, isActive)) {
        emit isActiveChanged(m_isActive);
    }
}

} // namespace zel::launcher_frontend
