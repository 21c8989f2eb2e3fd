/*
 * Narrows the base class's test of type and button by the position of the press or other mouse
 * event.
 */
#include "zel/launcher_ui/internals/MouseInRegionTransition.h"

#include "zel/launcher_ui/internals/MouseEvent.h"

#include <QtCore/QState>

#include <algorithm>
#include <utility>

namespace zel::launcher_ui::internals {

MouseInRegionTransition::MouseInRegionTransition(
    QState* sourceState, int qtEventType, int qtButton, QList<QRect> draggable, QList<QRect> nonDraggable)
    : MouseTransition(qtEventType, qtButton)
    , draggableRegions(std::move(draggable))
    , nonDraggableRegions(std::move(nonDraggable))
{
    // With a null source the transition stays unattached, and the caller adds it to a state.
    if (sourceState != nullptr) {
        sourceState->addTransition(this);
    }
}

bool MouseInRegionTransition::eventTest(QEvent* event)
{
    if (!MouseTransition::eventTest(event)) {
        return false;
    }
    const QPoint position = static_cast<const MouseEvent*>(event)->localPosition;
    const auto contains = [&position](const QRect& region) { return region.contains(position); };
    // Exclusions go first so that they win where regions overlap: with 300x40 draggable at (0,0)
    // and 40x40 excluded at (260,0), (270,10) fails and (100,10) passes.
    if (std::any_of(nonDraggableRegions.cbegin(), nonDraggableRegions.cend(), contains)) {
        return false;
    }
    return std::any_of(draggableRegions.cbegin(), draggableRegions.cend(), contains);
}

} // namespace zel::launcher_ui::internals
