#pragma once

#include "zel/launcher_ui/internals/MouseTransition.h"

#include <QtCore/QList>
#include <QtCore/QRect>

class QState;

namespace zel::launcher_ui::internals {

// Taken by a MouseEvent of its type and button whose local position lies in no non-draggable
// region and in some draggable region (both lists already in widget pixels).
class MouseInRegionTransition : public MouseTransition {
    Q_OBJECT

public:
    MouseInRegionTransition(
        QState* sourceState, int qtEventType, int qtButton, QList<QRect> draggable, QList<QRect> nonDraggable);

    QList<QRect> draggableRegions;
    QList<QRect> nonDraggableRegions;

protected:
    bool eventTest(QEvent* event) override;
};

} // namespace zel::launcher_ui::internals
