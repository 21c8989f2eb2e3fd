#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>

namespace zel::gamepad {

// Hands out a controller id (0 to 3) from the gamepad manager's pool, or nothing when all four
// are taken. May be called on any thread.
using ControllerIdAllocator = std::function<fundamentals::Optional<int>()>;

// A source of gamepad input. Axis values: sticks -1.0 to 1.0, triggers (LT, RT) 0.0 to 1.0;
// buttons and d-pad true while pressed. Every controller id a backend signals is one its
// allocator gave it.
class IGamepadBackend : public QObject {
    Q_OBJECT

public:
    explicit IGamepadBackend(ControllerIdAllocator controllerIdAllocator);

    // The ids of the controllers the backend holds now, in its own order. Main thread.
    [[nodiscard]] virtual QList<int> connectedControllers() const = 0;

signals:
    void controllerConnected(int controllerId);
    void controllerDisconnected(int controllerId);

    void axisLSXChanged(double newValue, int controllerId);
    void axisLSYChanged(double newValue, int controllerId);
    void axisLTChanged(double newValue, int controllerId);
    void axisRSXChanged(double newValue, int controllerId);
    void axisRSYChanged(double newValue, int controllerId);
    void axisRTChanged(double newValue, int controllerId);

    void buttonAChanged(bool newValue, int controllerId);
    void buttonBChanged(bool newValue, int controllerId);
    void buttonLBChanged(bool newValue, int controllerId);
    void buttonLSChanged(bool newValue, int controllerId);
    void buttonRBChanged(bool newValue, int controllerId);
    void buttonRSChanged(bool newValue, int controllerId);
    void buttonSelectChanged(bool newValue, int controllerId);
    void buttonStartChanged(bool newValue, int controllerId);
    void buttonXChanged(bool newValue, int controllerId);
    void buttonYChanged(bool newValue, int controllerId);
    void buttonGuideChanged(bool newValue, int controllerId);
    void buttonCenterChanged(bool newValue, int controllerId);
    void dpadDownChanged(bool newValue, int controllerId);
    void dpadLeftChanged(bool newValue, int controllerId);
    void dpadRightChanged(bool newValue, int controllerId);
    void dpadUpChanged(bool newValue, int controllerId);

protected:
    ControllerIdAllocator m_controllerIdAllocator;
};

} // namespace zel::gamepad
