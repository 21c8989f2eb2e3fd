/*
 * Copies its arguments into an event of the custom type by which states and transitions recognise
 * it.
 */
#include "zel/launcher_ui/internals/MouseEvent.h"

namespace zel::launcher_ui::internals {

MouseEvent::MouseEvent(const QPoint& local, const QPoint& global, int qtButton, int qtEventType)
    : QEvent(Type)
    , localPosition(local)
    , globalPosition(global)
    , button(qtButton)
    , mouseEventType(qtEventType)
{
}

} // namespace zel::launcher_ui::internals
