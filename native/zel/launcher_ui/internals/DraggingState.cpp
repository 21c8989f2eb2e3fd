/*
 * Turns each entry into the state into a stored press position or a reported move, depending on
 * the copied mouse event type.
 */
#include "zel/launcher_ui/internals/DraggingState.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/launcher_ui/internals/MouseEvent.h"
#include "zel/logging/Logging.h"

#include <QtCore/QEvent>

namespace zel::launcher_ui::internals {

void DraggingState::onEntry(QEvent* event)
{
    if (event == nullptr || event->type() != MouseEvent::Type) {
        logging::logDebug("Unknown event type for DraggingState::onEntry: {}.",
            event != nullptr ? static_cast<int>(event->type()) : static_cast<int>(QEvent::None));
        return;
    }
    // The type check above is what makes this cast valid.
    const auto* mouseEvent = static_cast<const MouseEvent*>(event);
    switch (mouseEvent->mouseEventType) {
    case QEvent::MouseButtonPress:
        dragStartPosition = mouseEvent->localPosition;
        logging::logTrace("Drag started: {}.", dragStartPosition);
        break;
    // A move leaves the stored press position alone, so the whole drag is measured from one grab
    // point.
    case QEvent::MouseMove:
        emit mouseMoveWhileDragging(dragStartPosition, mouseEvent->globalPosition);
        break;
    default:
        break;
    }
}

} // namespace zel::launcher_ui::internals
