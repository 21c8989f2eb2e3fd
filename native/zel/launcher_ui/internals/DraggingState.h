#pragma once

#include <QtCore/QPoint>
#include <QtCore/QState>

namespace zel::launcher_ui::internals {

// The state of a drag in progress. Entered by the press that starts the drag, which it remembers,
// and re-entered by every move, which it reports.
class DraggingState : public QState {
    Q_OBJECT

public:
    using QState::QState;

    // Relative to the page widget.
    QPoint dragStartPosition;

signals:
    void mouseMoveWhileDragging(const QPoint& dragStartPosition, const QPoint& newGlobalMousePosition);

protected:
    void onEntry(QEvent* event) override;
};

} // namespace zel::launcher_ui::internals
