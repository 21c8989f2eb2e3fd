#include "zel/launcher_ui/internals/WindowDragger.h"

#include "zel/launcher_ui/internals/DraggingState.h"
#include "zel/launcher_ui/internals/MouseEvent.h"
#include "zel/launcher_ui/internals/MouseInRegionTransition.h"
#include "zel/launcher_ui/internals/MouseTransition.h"

#include <QtCore/QState>
#include <QtCore/QStateMachine>
#include <QtGui/QMouseEvent>
#include <QtGui/QTransform>

namespace zel::launcher_ui::internals {
namespace {

// As a scaling transform maps an integer rectangle: left, top, width and height each scaled and
// rounded.
QList<QRect> scaled(const QList<QRect>& regions, double factor)
{
    const QTransform scaling = QTransform::fromScale(factor, factor);
    QList<QRect> result;
    result.reserve(regions.size());
    for (const QRect& region : regions) {
        result.append(scaling.mapRect(region));
    }
    return result;
}

} // namespace

WindowDragger::WindowDragger(QObject* parent)
    : QObject(parent)
    , m_stateMachine(new QStateMachine(this))
{
    build();
}

void WindowDragger::addDraggableRegion(const QRect& region)
{
    m_draggableRegions.append(region);
    rebuild();
}

void WindowDragger::addNonDraggableRegion(const QRect& region)
{
    m_nonDraggableRegions.append(region);
    rebuild();
}

void WindowDragger::clearAllRegions()
{
    m_draggableRegions.clear();
    m_nonDraggableRegions.clear();
    rebuild();
}

void WindowDragger::onMouseMove(QMouseEvent* event)
{
    // The buttons held during a move do not matter.
    post(event, Qt::NoButton, QEvent::MouseMove);
}

void WindowDragger::onMousePress(QMouseEvent* event)
{
    post(event, event->button(), QEvent::MouseButtonPress);
}

void WindowDragger::onMouseRelease(QMouseEvent* event)
{
    post(event, event->button(), QEvent::MouseButtonRelease);
}

void WindowDragger::onWindowSizeChanged(const QSize&, double scaleFactor)
{
    m_scaleFactor = scaleFactor;
    rebuild();
}

void WindowDragger::post(QMouseEvent* event, int button, int mouseEventType)
{
    m_stateMachine->postEvent(new MouseEvent(event->pos(), event->globalPos(), button, mouseEventType));
}

void WindowDragger::rebuild()
{
    // Events still queued in the old machine go with it, and a drag in progress ends now: the old
    // machine reports nothing more.
    QObject::disconnect(m_draggingState, nullptr, this, nullptr);
    m_stateMachine->stop();
    m_stateMachine->deleteLater();
    m_stateMachine = new QStateMachine(this);
    build();
}

void WindowDragger::build()
{
    auto* idle = new QState();
    m_draggingState = new DraggingState();

    // Scaled once here rather than on every press.
    auto* startDrag = new MouseInRegionTransition(nullptr, QEvent::MouseButtonPress, Qt::LeftButton,
        scaled(m_draggableRegions, m_scaleFactor), scaled(m_nonDraggableRegions, m_scaleFactor));
    startDrag->setTargetState(m_draggingState);
    idle->addTransition(startDrag);

    auto* endDrag = new MouseTransition(QEvent::MouseButtonRelease, Qt::LeftButton);
    endDrag->setTargetState(idle);
    m_draggingState->addTransition(endDrag);

    // Leaves and re-enters the dragging state, so that every move reaches its entry.
    auto* move = new MouseTransition(QEvent::MouseMove, Qt::NoButton);
    move->setTargetState(m_draggingState);
    m_draggingState->addTransition(move);

    connect(m_draggingState, &DraggingState::mouseMoveWhileDragging, this, &WindowDragger::mouseMoveWhileDragging);

    m_stateMachine->addState(idle);
    m_stateMachine->addState(m_draggingState);
    m_stateMachine->setInitialState(idle);
    m_stateMachine->start();
}

} // namespace zel::launcher_ui::internals
