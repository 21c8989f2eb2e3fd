/*
 * Matches by exact equality of type and button, so a transition for moves must name the button
 * value that moves are posted with.
 */
#include "zel/launcher_ui/internals/MouseTransition.h"

#include "zel/launcher_ui/internals/MouseEvent.h"

namespace zel::launcher_ui::internals {

MouseTransition::MouseTransition(int qtEventType, int qtButton)
    : mouseEventType(qtEventType)
    , button(qtButton)
{
}

bool MouseTransition::eventTest(QEvent* event)
{
    if (event == nullptr || event->type() != MouseEvent::Type) {
        return false;
    }
    const auto* mouseEvent = static_cast<const MouseEvent*>(event);
    return mouseEvent->mouseEventType == mouseEventType && mouseEvent->button == button;
}

// Qt declares this pure virtual, so it needs a body even with nothing to do.
void MouseTransition::onTransition(QEvent*) { }

} // namespace zel::launcher_ui::internals
