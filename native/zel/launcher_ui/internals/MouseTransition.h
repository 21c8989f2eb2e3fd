#pragma once

#include <QtCore/QAbstractTransition>

namespace zel::launcher_ui::internals {

// Taken by a MouseEvent of one mouse event type and one button.
class MouseTransition : public QAbstractTransition {
    Q_OBJECT

public:
    MouseTransition(int qtEventType, int qtButton);

    int mouseEventType;
    int button;

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent* event) override;
};

} // namespace zel::launcher_ui::internals
