/*
 * Tracks the pads that Qt's gamepad module reports and re-emits their input under controller ids
 * drawn from the allocator. Construction waits for the module to settle and then subscribes to
 * device list changes; detectGamepads takes in the pads already present. From then on each change
 * is sorted into an arrival or a departure by comparing the tracked count with the module's count.
 * Both detection and arrivals go through track, but only an arrival is wired up and announced
 * here, so a caller of detectGamepads has to pass its pads to connectGamepadSignals itself.
 */
#include "zel/gamepad/internals/QtGamepadBackend.h"

#include "zel/error_handling/TracedError.h"
#include "zel/gamepad/internals/GamepadDevices.h"
#include "zel/logging/Logging.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <algorithm>
#include <chrono>
#include <utility>

namespace zel::gamepad::internal {

namespace {

// Used to reserve space and to word the error; the limit itself is enforced by the allocator,
// which answers with no id.
constexpr std::size_t maxGamepads = 4;
constexpr std::chrono::milliseconds startWait{500};

void logDetected(int deviceId, int controllerId, const QString& name)
{
    logging::logDebug("Detected gamepad (devId: {}, id {}) name from gamepad manager: '{}'.", deviceId, controllerId,
        name.toStdString());
}

void logNoFreeId()
{
    logging::logError("Reached Max number {} of connected gamepads.", maxGamepads);
}

} // namespace

QtGamepadBackend::QtGamepadBackend(ControllerIdAllocator controllerIdAllocator)
    : QtGamepadBackend(std::move(controllerIdAllocator), qtGamepadDeviceList(), systemSleepingClock())
{
}

QtGamepadBackend::QtGamepadBackend(
    ControllerIdAllocator controllerIdAllocator, GamepadDeviceList* deviceList, SleepingClock sleepingClock)
    : IGamepadBackend(std::move(controllerIdAllocator))
    , m_gamepadManager(deviceList)
{
    // The base and the members are already built here, but nothing has used the pointer yet, so a
    // null list ends in the exception before its first use.
    if (deviceList == nullptr) {
        throw error_handling::TracedError("GamepadManager initialization failed.");
    }
    // The order matters: the wait gives the module time, processEvents delivers what was queued
    // meanwhile, and only then is the change signal connected. Changes delivered during this
    // start-up therefore do not reach the handler and are left to detectGamepads.
    sleepingClock.sleepUntil(sleepingClock.clock->now() + startWait);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    logging::logDebug("QGamepadManager initialized. Detecting...");
    m_gamepads.reserve(maxGamepads);
    connect(m_gamepadManager, &GamepadDeviceList::connectedGamepadsChanged, this,
        &QtGamepadBackend::handleConnectedControllersChanged);
}

QtGamepadBackend::~QtGamepadBackend() = default;

int QtGamepadBackend::detectGamepads()
{
    const QList<int> deviceIds = m_gamepadManager->connectedGamepads();
    // The list is rebuilt, not merged: the old device objects are destroyed here, and their signal
    // connections go with them.
    m_gamepads.clear();
    for (const int deviceId : deviceIds) {
        // A refused pad does not end the loop, so the error is logged once for each pad left
        // without an id.
        if (!track(deviceId)) {
            logNoFreeId();
        }
    }
    logging::logDebug("Detected {} QGamepad controller(s).", deviceIds.size());
    return static_cast<int>(deviceIds.size());
}

void QtGamepadBackend::connectGamepadSignals(const TrackedGamepad& pad)
{
    GamepadDevice* device = pad.gamepad.get();
    const int controllerId = pad.controllerId;
    // Value is deduced from both signals, so pairing a bool signal with a double one does not
    // compile. The inner lambda copies the controller id and does not refer to the pad, whose
    // place in m_gamepads can shift when another is erased. The device is the sender, so its
    // connections end when it is destroyed.
    const auto relay = [this, device, controllerId]<typename Value>(void (GamepadDevice::*deviceSignal)(Value),
                           const char* inputName, void (IGamepadBackend::*backendSignal)(Value, int)) {
        connect(device, deviceSignal, this, [this, controllerId, inputName, backendSignal](Value value) {
            logging::logTrace("[Gamepad {}] {}: {}", controllerId, inputName, value);
            emit(this->*backendSignal)(value, controllerId);
        });
    };
    relay(&GamepadDevice::axisLeftXChanged, "Left Stick X", &IGamepadBackend::axisLSXChanged);
    relay(&GamepadDevice::axisLeftYChanged, "Left Stick Y", &IGamepadBackend::axisLSYChanged);
    relay(&GamepadDevice::axisRightXChanged, "Right Stick X", &IGamepadBackend::axisRSXChanged);
    relay(&GamepadDevice::axisRightYChanged, "Right Stick Y", &IGamepadBackend::axisRSYChanged);
    relay(&GamepadDevice::buttonAChanged, "Button A", &IGamepadBackend::buttonAChanged);
    relay(&GamepadDevice::buttonBChanged, "Button B", &IGamepadBackend::buttonBChanged);
    relay(&GamepadDevice::buttonXChanged, "Button X", &IGamepadBackend::buttonXChanged);
    relay(&GamepadDevice::buttonYChanged, "Button Y", &IGamepadBackend::buttonYChanged);
    relay(&GamepadDevice::buttonL1Changed, "Button LB", &IGamepadBackend::buttonLBChanged);
    relay(&GamepadDevice::buttonR1Changed, "Button RB", &IGamepadBackend::buttonRBChanged);
    // The L2 and R2 signals carry an analogue value despite their button names, so they feed the
    // trigger axes.
    relay(&GamepadDevice::buttonL2Changed, "Left Trigger", &IGamepadBackend::axisLTChanged);
    relay(&GamepadDevice::buttonR2Changed, "Right Trigger", &IGamepadBackend::axisRTChanged);
    relay(&GamepadDevice::buttonL3Changed, "Button LS", &IGamepadBackend::buttonLSChanged);
    relay(&GamepadDevice::buttonR3Changed, "Button RS", &IGamepadBackend::buttonRSChanged);
    relay(&GamepadDevice::buttonSelectChanged, "Button Select", &IGamepadBackend::buttonSelectChanged);
    relay(&GamepadDevice::buttonStartChanged, "Button Start", &IGamepadBackend::buttonStartChanged);
    relay(&GamepadDevice::buttonGuideChanged, "Button Guide", &IGamepadBackend::buttonGuideChanged);
    relay(&GamepadDevice::buttonCenterChanged, "Button Center", &IGamepadBackend::buttonCenterChanged);
    relay(&GamepadDevice::buttonDownChanged, "D-Pad Down", &IGamepadBackend::dpadDownChanged);
    relay(&GamepadDevice::buttonLeftChanged, "D-Pad Left", &IGamepadBackend::dpadLeftChanged);
    relay(&GamepadDevice::buttonRightChanged, "D-Pad Right", &IGamepadBackend::dpadRightChanged);
    relay(&GamepadDevice::buttonUpChanged, "D-Pad Up", &IGamepadBackend::dpadUpChanged);
    // A new name is only logged; no backend signal follows.
    connect(device, &GamepadDevice::nameChanged, this, [controllerId](const QString& name) {
        logging::logInformation("[Gamepad {}] name changed: '{}'.", controllerId, name.toStdString());
    });
}

QList<int> QtGamepadBackend::connectedControllers() const
{
    QList<int> ids;
    for (const TrackedGamepad& pad : m_gamepads) {
        ids.append(pad.controllerId);
    }
    return ids;
}

// Judges the change by counts alone: with two pads tracked and one reported, a pad has left; with
// two tracked and three reported, one has arrived. Equal counts also take the arrival path, which
// logs an error if it finds no untracked device.
void QtGamepadBackend::handleConnectedControllersChanged()
{
    const auto deviceCount = static_cast<std::size_t>(m_gamepadManager->connectedGamepads().size());
    const bool padLeft = m_gamepads.size() > deviceCount;
    logging::logDebug("Gamepad QControllers changed ({}).", padLeft ? "disconnected" : "connected");
    if (!padLeft) {
        handleGamepadConnected();
        return;
    }
    // The departed pad is found by asking each device object whether it is still connected, not by
    // comparing ids with the module's list.
    const auto gone = std::find_if(
        m_gamepads.begin(), m_gamepads.end(), [](const TrackedGamepad& pad) { return !pad.gamepad->isConnected(); });
    if (gone == m_gamepads.end()) {
        logging::logError("No gamepad disconnected.");
        return;
    }
    // The id is copied first because erasing destroys the entry. Erasing before the signal means
    // that a slot called directly already sees connectedControllers without this pad.
    const int controllerId = gone->controllerId;
    m_gamepads.erase(gone);
    // The manager frees the id when it receives this.
    emit controllerDisconnected(controllerId);
}

void QtGamepadBackend::handleGamepadConnected()
{
    const QList<int> deviceIds = m_gamepadManager->connectedGamepads();
    // Picks the first reported device that no tracked pad holds; further new ones wait for another
    // change.
    const auto untracked = std::find_if(deviceIds.begin(), deviceIds.end(), [this](int deviceId) {
        return std::none_of(m_gamepads.begin(), m_gamepads.end(),
            [deviceId](const TrackedGamepad& pad) { return pad.gamepad->deviceId() == deviceId; });
    });
    if (untracked == deviceIds.end()) {
        logging::logError("No new gamepad detected.");
        return;
    }
    if (!track(*untracked)) {
        logNoFreeId();
        return;
    }
    // track has just appended the pad, so back() is the new one. Its input is wired before the
    // announcement, so the relays are in place when listeners learn the id.
    connectGamepadSignals(m_gamepads.back());
    emit controllerConnected(m_gamepads.back().controllerId);
}

bool QtGamepadBackend::track(int deviceId)
{
    // The id is requested before anything is created, so a refusal leaves no device object behind
    // and m_gamepads unchanged.
    fundamentals::Optional<int> controllerId = m_controllerIdAllocator();
    if (!controllerId.hasValue()) {
        return false;
    }
    m_gamepads.push_back(TrackedGamepad{controllerId.value(), m_gamepadManager->createGamepad(deviceId)});
    logDetected(deviceId, controllerId.value(), m_gamepadManager->gamepadName(deviceId));
    return true;
}

} // namespace zel::gamepad::internal
