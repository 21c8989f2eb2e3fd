#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

class QMouseEvent;
class QStateMachine;

namespace zel::launcher_ui::internals {

class DraggingState;

// Lets the player drag the frameless window by the regions that the page marks. The page gives
// draggable regions (a title area) and non-draggable ones (buttons inside it) in page
// coordinates; a left press inside a draggable region and outside every non-draggable one starts
// a drag, every move during it reports where the window belongs, the left release ends it.
// The state machine that does this is rebuilt on every change of the regions or the scale
// factor, which ends a drag in progress. Main thread.
class WindowDragger : public QObject {
    Q_OBJECT

public:
    explicit WindowDragger(QObject* parent);

signals:
    // The window's top-left corner belongs at the global position minus the drag start position
    // (which is relative to the page widget).
    void mouseMoveWhileDragging(const QPoint& dragStartPosition, const QPoint& newGlobalMousePosition);

public slots:
    void addDraggableRegion(const QRect& region);
    void addNonDraggableRegion(const QRect& region);
    void clearAllRegions();
    // Each event is copied and posted to the state machine; the event need not outlive the call.
    void onMouseMove(QMouseEvent* event);
    void onMousePress(QMouseEvent* event);
    void onMouseRelease(QMouseEvent* event);
    // The factor by which page regions are scaled into widget pixels (the page's zoom factor).
    void onWindowSizeChanged(const QSize& newSize, double scaleFactor);

private:
    void rebuild();
    void build();
    void post(QMouseEvent* event, int button, int mouseEventType);

    QStateMachine* m_stateMachine = nullptr;
    DraggingState* m_draggingState = nullptr;
    double m_scaleFactor = 1.0;
    // In page coordinates, in the order added.
    QList<QRect> m_draggableRegions;
    QList<QRect> m_nonDraggableRegions;
};

} // namespace zel::launcher_ui::internals
