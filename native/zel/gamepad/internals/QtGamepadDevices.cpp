// The Qt Gamepad module behind the device seam.

#include "zel/gamepad/internals/GamepadDevices.h"

#include <QtGamepad/QGamepad>
#include <QtGamepad/QGamepadManager>

namespace zel::gamepad::internal {

namespace {

// Adapts one QGamepad to the GamepadDevice interface by chaining each of its signals to the signal
// of the same name in the base class. It adds no signals or slots of its own, so it needs no
// Q_OBJECT macro.
class QtGamepadDevice : public GamepadDevice {
public:
    explicit QtGamepadDevice(int deviceId)
        : m_gamepad(deviceId)
    {
        QGamepad* gamepad = &m_gamepad;
        // Connecting signal to signal passes the value straight on without a slot between. An
        // input missing from this list would never reach the backend, even if the backend relays
        // it.
        connect(gamepad, &QGamepad::axisLeftXChanged, this, &GamepadDevice::axisLeftXChanged);
        connect(gamepad, &QGamepad::axisLeftYChanged, this, &GamepadDevice::axisLeftYChanged);
        connect(gamepad, &QGamepad::axisRightXChanged, this, &GamepadDevice::axisRightXChanged);
        connect(gamepad, &QGamepad::axisRightYChanged, this, &GamepadDevice::axisRightYChanged);
        connect(gamepad, &QGamepad::buttonAChanged, this, &GamepadDevice::buttonAChanged);
        connect(gamepad, &QGamepad::buttonBChanged, this, &GamepadDevice::buttonBChanged);
        connect(gamepad, &QGamepad::buttonXChanged, this, &GamepadDevice::buttonXChanged);
        connect(gamepad, &QGamepad::buttonYChanged, this, &GamepadDevice::buttonYChanged);
        connect(gamepad, &QGamepad::buttonL1Changed, this, &GamepadDevice::buttonL1Changed);
        connect(gamepad, &QGamepad::buttonR1Changed, this, &GamepadDevice::buttonR1Changed);
        connect(gamepad, &QGamepad::buttonL2Changed, this, &GamepadDevice::buttonL2Changed);
        connect(gamepad, &QGamepad::buttonR2Changed, this, &GamepadDevice::buttonR2Changed);
        connect(gamepad, &QGamepad::buttonL3Changed, this, &GamepadDevice::buttonL3Changed);
        connect(gamepad, &QGamepad::buttonR3Changed, this, &GamepadDevice::buttonR3Changed);
        connect(gamepad, &QGamepad::buttonSelectChanged, this, &GamepadDevice::buttonSelectChanged);
        connect(gamepad, &QGamepad::buttonStartChanged, this, &GamepadDevice::buttonStartChanged);
        connect(gamepad, &QGamepad::buttonGuideChanged, this, &GamepadDevice::buttonGuideChanged);
        connect(gamepad, &QGamepad::buttonCenterChanged, this, &GamepadDevice::buttonCenterChanged);
        connect(gamepad, &QGamepad::buttonDownChanged, this, &GamepadDevice::buttonDownChanged);
        connect(gamepad, &QGamepad::buttonLeftChanged, this, &GamepadDevice::buttonLeftChanged);
        connect(gamepad, &QGamepad::buttonRightChanged, this, &GamepadDevice::buttonRightChanged);
        connect(gamepad, &QGamepad::buttonUpChanged, this, &GamepadDevice::buttonUpChanged);
        connect(gamepad, &QGamepad::nameChanged, this, &GamepadDevice::nameChanged);
    }

    // Both queries ask the QGamepad each time and cache nothing, which lets the backend notice a
    // lost pad through isConnected.
    [[nodiscard]] int deviceId() const override { return m_gamepad.deviceId(); }
    [[nodiscard]] bool isConnected() const override { return m_gamepad.isConnected(); }

private:
    // Held by value, so it lives exactly as long as this device, and destroying the device also
    // ends the connections made in the constructor.
    QGamepad m_gamepad;
};

// Adapts the module's manager to the GamepadDeviceList interface. The change signal says only that
// something changed, so a receiver has to ask connectedGamepads for the current ids.
class QtGamepadDeviceList : public GamepadDeviceList {
public:
    // The manager must not be null, since it is used at once in connect; qtGamepadDeviceList
    // checks this before constructing.
    explicit QtGamepadDeviceList(QGamepadManager* manager)
        : m_manager(manager)
    {
        connect(
            manager, &QGamepadManager::connectedGamepadsChanged, this, &GamepadDeviceList::connectedGamepadsChanged);
    }

    [[nodiscard]] QList<int> connectedGamepads() const override { return m_manager->connectedGamepads(); }
    [[nodiscard]] QString gamepadName(int deviceId) const override { return m_manager->gamepadName(deviceId); }
    // Each call builds a new device object that the caller owns; asking twice for one id gives two
    // independent objects.
    [[nodiscard]] std::unique_ptr<GamepadDevice> createGamepad(int deviceId) override
    {
        return std::make_unique<QtGamepadDevice>(deviceId);
    }

private:
    QGamepadManager* m_manager; // the module's own, never deleted
};

} // namespace

// The lambda runs on the first call only, and later calls return the same pointer. A null answer
// is kept too: if the module had no manager the first time, it is not asked again.
// QtGamepadBackend turns that null into its exception.
GamepadDeviceList* qtGamepadDeviceList()
{
    // Kept until exit and never destroyed, like the module's manager it watches.
    static GamepadDeviceList* const list = []() -> GamepadDeviceList* {
        QGamepadManager* manager = QGamepadManager::instance();
        return manager == nullptr ? nullptr : new QtGamepadDeviceList(manager);
    }();
    return list;
}

} // namespace zel::gamepad::internal
