#pragma once

// The narrow view of the Qt Gamepad module that the Qt backend uses: the device list of its
// manager and one object per pad with the pad's signals. Tests put scripted pads behind it.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace zel::gamepad::internal {

// One pad, as a QGamepad shows it. Lives on the main thread.
class GamepadDevice : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual int deviceId() const = 0;
    [[nodiscard]] virtual bool isConnected() const = 0;

signals:
    void axisLeftXChanged(double value);
    void axisLeftYChanged(double value);
    void axisRightXChanged(double value);
    void axisRightYChanged(double value);
    void buttonAChanged(bool value);
    void buttonBChanged(bool value);
    void buttonXChanged(bool value);
    void buttonYChanged(bool value);
    void buttonL1Changed(bool value);
    void buttonR1Changed(bool value);
    void buttonL2Changed(double value);
    void buttonR2Changed(double value);
    void buttonL3Changed(bool value);
    void buttonR3Changed(bool value);
    void buttonSelectChanged(bool value);
    void buttonStartChanged(bool value);
    void buttonGuideChanged(bool value);
    void buttonCenterChanged(bool value);
    void buttonDownChanged(bool value);
    void buttonLeftChanged(bool value);
    void buttonRightChanged(bool value);
    void buttonUpChanged(bool value);
    void nameChanged(QString value);
};

// The pads the module knows, by its device ids. Lives on the main thread.
class GamepadDeviceList : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual QList<int> connectedGamepads() const = 0;
    [[nodiscard]] virtual QString gamepadName(int deviceId) const = 0;
    // A new pad object for the device id, without a Qt parent.
    [[nodiscard]] virtual std::unique_ptr<GamepadDevice> createGamepad(int deviceId) = 0;

signals:
    void connectedGamepadsChanged();
};

// The process-wide list over Qt Gamepad's manager, made on first use on the main thread; null
// when the module gives no manager.
[[nodiscard]] GamepadDeviceList* qtGamepadDeviceList();

} // namespace zel::gamepad::internal
