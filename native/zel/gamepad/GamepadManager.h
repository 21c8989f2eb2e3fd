#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/gamepad/IGamepadBackend.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zel::gamepad {

namespace internal {
class QtGamepadBackend;
}

// How the manager builds its two backends; each may throw TracedError.
struct GamepadBackendFactories {
    std::function<std::unique_ptr<internal::QtGamepadBackend>(ControllerIdAllocator)> makeQtBackend;
    // The start delay is set when the Qt backend found pads.
    std::function<std::unique_ptr<IGamepadBackend>(
        ControllerIdAllocator, fundamentals::Optional<std::chrono::milliseconds> startDelay)>
        makeSceBackend;
};

// The one owner of the gamepad backends and of the controller ids 0 to 3 they share. Relays the
// backends' input as its own signals. Lives on the main thread.
class GamepadManager : public QObject {
    Q_OBJECT

public:
    // Builds the Qt Gamepad backend and the Sony pad backend when initialised.
    GamepadManager();
    explicit GamepadManager(GamepadBackendFactories factories);
    ~GamepadManager() override;

    // Builds the backends and wires their signals; a backend that cannot be built is left out.
    // Blocks for at least 500 ms. Only the first call does anything.
    void initialize();
    // Every backend's ids, the Qt backend's first.
    [[nodiscard]] QList<int> connectedControllers() const;

signals:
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
    // Select, Guide and Center are never emitted: the backends' presses of them are not relayed.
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

    void connectedControllersChanged(QList<int> newValue);

public slots:
    void controllerConnected(int controllerId);
    // Frees the id.
    void controllerDisconnected(int controllerId);

private:
    // The lowest free id, now marked in use. Any thread.
    [[nodiscard]] fundamentals::Optional<int> allocateControllerId();
    [[nodiscard]] ControllerIdAllocator makeAllocator();
    void connectRelays(IGamepadBackend* backend);

    GamepadBackendFactories m_factories;
    bool m_initialized = false;
    std::array<bool, 4> m_controllerIdsInUse{};
    std::mutex m_controllerIdsMutex; // guards m_controllerIdsInUse
    // Declared last, so that the backends, whose threads call the allocator, go first.
    std::vector<std::unique_ptr<IGamepadBackend>> m_backends;
};

} // namespace zel::gamepad
