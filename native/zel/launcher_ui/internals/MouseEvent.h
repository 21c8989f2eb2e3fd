#pragma once

#include <QtCore/QEvent>
#include <QtCore/QPoint>

namespace zel::launcher_ui::internals {

// What the dragger's state machine needs of a Qt mouse event, copied, because the machine handles
// its events on a later turn of the event loop, when the Qt event is gone.
class MouseEvent : public QEvent {
public:
    static constexpr QEvent::Type Type = static_cast<QEvent::Type>(QEvent::User + 1);

    // The button is Qt's (0 none, 1 left, 2 right, ...); the mouse event type is the Qt event
    // type of the copied event (press, release or move).
    MouseEvent(const QPoint& local, const QPoint& global, int qtButton, int qtEventType);

    // Relative to the page widget that received the Qt event.
    QPoint localPosition;
    QPoint globalPosition;
    int button;
    int mouseEventType;
};

} // namespace zel::launcher_ui::internals
