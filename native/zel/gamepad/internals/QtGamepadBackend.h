#pragma once

#include "zel/gamepad/IGamepadBackend.h"
#include "zel/gamepad/internals/SleepingClock.h"

#include <memory>
#include <vector>

namespace zel::gamepad::internal {

class GamepadDevice;
class GamepadDeviceList;

// A pad the backend accepted: the id the allocator gave, and the pad's object.
struct TrackedGamepad {
    int controllerId = 0;
    std::unique_ptr<GamepadDevice> gamepad;
};

// The pads the Qt Gamepad module sees, each with an id from the manager's pool. Everything here
// runs on the main thread.
class QtGamepadBackend : public IGamepadBackend {
    Q_OBJECT

public:
    // Over the module's own device list. Throws TracedError when the module has no manager.
    // Blocks the calling thread for 500 ms so that the module can report the pads it found.
    explicit QtGamepadBackend(ControllerIdAllocator controllerIdAllocator);
    // deviceList is not owned; null means the module has no manager.
    QtGamepadBackend(
        ControllerIdAllocator controllerIdAllocator, GamepadDeviceList* deviceList, SleepingClock sleepingClock);
    ~QtGamepadBackend() override;

    // Tracks the pads present now, as far as ids are free, without announcing them. Answers how
    // many pads the module reports, including those refused for want of an id.
    int detectGamepads();
    // Relays the pad's input as this backend's signals with the pad's controller id.
    void connectGamepadSignals(const TrackedGamepad& pad);
    // In the order the pads were accepted.
    [[nodiscard]] const std::vector<TrackedGamepad>& gamepads() const noexcept { return m_gamepads; }

    [[nodiscard]] QList<int> connectedControllers() const override;

public slots:
    // Handles at most one pad per change of the module's device list.
    void handleConnectedControllersChanged();

private:
    void handleGamepadConnected();
    // Tracks the device with a new id; false when no id is free.
    bool track(int deviceId);

    GamepadDeviceList* m_gamepadManager; // not owned
    std::vector<TrackedGamepad> m_gamepads;
};

} // namespace zel::gamepad::internal
