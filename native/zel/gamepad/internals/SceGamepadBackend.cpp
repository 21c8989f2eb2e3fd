/*
 * Polls the Sony pad library on a thread of its own and turns differences between readings into
 * gamepad signals. The constructor opens the users and moves the backend to the thread, where a
 * timer drives readControllers. For each slot, checkController first settles connection, id and
 * bus type; only when it answers with an id is the state read, converted and compared with the
 * slot's previous reading. The slot index ties together the pad handle, the known controller and
 * the last reading. The slots are shared with connectedControllers under a mutex, while the
 * readings belong to the reading thread.
 */
#include "zel/gamepad/internals/SceGamepadBackend.h"

#include "platform/sony_pad/PadLibrary.h"
#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"
#include "zel/threads/ThreadStart.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace zel::gamepad::internal {

namespace sony_pad = platform::sony_pad;

namespace {

constexpr std::chrono::milliseconds pollInterval{20};

// Ties a field of the reading to its log name and its signal, so emitChanges can loop over a
// table. A button missing from the table is never emitted, even if the conversion fills it in.
struct BoolInput {
    bool GamepadState::*field;
    std::string_view name;
    void (IGamepadBackend::*signal)(bool, int);
};

struct AxisInput {
    double GamepadState::*field;
    std::string_view name;
    void (IGamepadBackend::*signal)(double, int);
};

// In the order the changes are emitted; the names are the PlayStation ones.
constexpr std::array<BoolInput, 13> boolInputs{{
    {&GamepadState::dpadUp, "D-Pad Up", &IGamepadBackend::dpadUpChanged},
    {&GamepadState::dpadDown, "D-Pad Down", &IGamepadBackend::dpadDownChanged},
    {&GamepadState::dpadLeft, "D-Pad Left", &IGamepadBackend::dpadLeftChanged},
    {&GamepadState::dpadRight, "D-Pad Right", &IGamepadBackend::dpadRightChanged},
    {&GamepadState::buttonA, "Cross", &IGamepadBackend::buttonAChanged},
    {&GamepadState::buttonB, "Circle", &IGamepadBackend::buttonBChanged},
    {&GamepadState::buttonX, "Square", &IGamepadBackend::buttonXChanged},
    {&GamepadState::buttonY, "Triangle", &IGamepadBackend::buttonYChanged},
    {&GamepadState::buttonLB, "LB", &IGamepadBackend::buttonLBChanged},
    {&GamepadState::buttonLS, "LS", &IGamepadBackend::buttonLSChanged},
    {&GamepadState::buttonRB, "RB", &IGamepadBackend::buttonRBChanged},
    {&GamepadState::buttonRS, "RS", &IGamepadBackend::buttonRSChanged},
    {&GamepadState::buttonStart, "Options", &IGamepadBackend::buttonStartChanged},
}};

// Emitted after all the button changes of the same reading.
constexpr std::array<AxisInput, 6> axisInputs{{
    {&GamepadState::axisLT, "LT", &IGamepadBackend::axisLTChanged},
    {&GamepadState::axisRT, "RT", &IGamepadBackend::axisRTChanged},
    {&GamepadState::axisLSX, "Left Stick X", &IGamepadBackend::axisLSXChanged},
    {&GamepadState::axisLSY, "Left Stick Y", &IGamepadBackend::axisLSYChanged},
    {&GamepadState::axisRSX, "Right Stick X", &IGamepadBackend::axisRSXChanged},
    {&GamepadState::axisRSY, "Right Stick Y", &IGamepadBackend::axisRSYChanged},
}};

template <typename Value>
void logChange(int controllerId, std::string_view inputName, Value value)
{
    logging::logTrace("[Gamepad PS5 id: {}] Button {}: {}", controllerId, inputName, value);
}

} // namespace

SceGamepadBackend::SceGamepadBackend(
    ControllerIdAllocator controllerIdAllocator, fundamentals::Optional<std::chrono::milliseconds> startDelay)
    : SceGamepadBackend(
        std::move(controllerIdAllocator), std::move(startDelay), sony_pad::systemPadLibrary(), systemSleepingClock())
{
}

SceGamepadBackend::SceGamepadBackend(ControllerIdAllocator controllerIdAllocator,
    fundamentals::Optional<std::chrono::milliseconds> startDelay, std::shared_ptr<sony_pad::PadLibrary> library,
    SleepingClock sleepingClock)
    : IGamepadBackend(std::move(controllerIdAllocator))
    , m_library(std::move(library))
    , m_sleepingClock(std::move(sleepingClock))
    , m_startDelay(std::move(startDelay))
    , m_readingThread(new QThread(this))
{
    // Any result other than zero counts as failure. Throwing here is possible without cleanup, as
    // no user is open and the thread has not started.
    if (const int result = m_library->initialise(sony_pad::InitialisationParameters{}); result != 0) {
        throw error_handling::TracedError(
            fmt::format("Failed to initialize the libScePad library. Error code: {}", result));
    }
    bool anyOpened = false;
    // User ids start at 1 and slots at 0, so user 1 is kept in slot 0 and user 4 in slot 3.
    for (int userId = 1; userId <= static_cast<int>(m_padHandles.size()); ++userId) {
        const int handle = m_library->open(userId, 0, 0);
        m_padHandles[userId - 1] = handle;
        if (handle < 0) {
            logging::logError("Failed to scePadOpen for {} user. Error code: {}", userId, handle);
        } else {
            // One opened user is enough to go on; only if all four fail does construction fail.
            anyOpened = true;
        }
    }
    if (!anyOpened) {
        // The library was started; leave nothing of it running behind the failed backend.
        m_library->terminate();
        throw error_handling::TracedError("Failed to open any scePad gamepad.");
    }

    // The move has to come before the start: the started signal is raised on the new thread, and
    // because the backend already belongs there, onReadingThreadStarted and the timer's polls run
    // on it. The handles are all written by now, so the thread reads them without a lock.
    moveToThread(m_readingThread);
    threads::giveAlternateSignalStackOnStart(*m_readingThread);
    connect(m_readingThread, &QThread::started, this, &SceGamepadBackend::onReadingThreadStarted);
    m_readingThread->start(QThread::InheritPriority);
    logging::logDebug("SceGamepadBackend initialized. Starting reading thread...");
}

SceGamepadBackend::~SceGamepadBackend()
{
    // quit only asks the event loop to end; wait makes sure that no poll is still calling the
    // library when terminate runs.
    m_readingThread->quit();
    m_readingThread->wait();
    m_library->terminate();
    logging::logTrace("SceGamepadBackend destroyed.");
}

// Takes the mutex that checkController holds while it emits. The mutex is not recursive, so a slot
// run directly on the reading thread by those signals must not call this.
QList<int> SceGamepadBackend::connectedControllers() const
{
    const std::lock_guard lock(m_sceSlotsMutex);
    QList<int> ids;
    for (const fundamentals::Optional<SceSlot>& slot : m_sceSlots) {
        if (slot.hasValue()) {
            ids.append(slot.value().controllerId);
        }
    }
    return ids;
}

void SceGamepadBackend::onReadingThreadStarted()
{
    // This runs before the thread's event loop begins, so the sleep holds up only the polling, not
    // the thread that built the backend.
    if (m_startDelay.hasValue()) {
        m_sleepingClock.sleepUntil(m_sleepingClock.clock->now() + m_startDelay.value());
    }
    logging::logDebug("SceGamepadBackend reading thread started. Starting QTimer reading...");
    // Created here so that the timer belongs to the reading thread, where its timeouts must fire.
    // It has no parent; the thread's finished signal disposes of it.
    auto* timer = new QTimer();
    connect(timer, &QTimer::timeout, this, &SceGamepadBackend::readControllers);
    connect(m_readingThread, &QThread::finished, timer, &QObject::deleteLater);
    timer->start(pollInterval);
}

void SceGamepadBackend::readControllers()
{
    for (int slot = 0; slot < static_cast<int>(m_padHandles.size()); ++slot) {
        sony_pad::ControllerInformation information;
        const fundamentals::Optional<int> controllerId = checkController(slot, information);
        if (!controllerId.hasValue()) {
            continue;
        }
        sony_pad::PadState state;
        // On a failed read the previous reading stays as it was, so the next good one is compared
        // with the last good one.
        if (const int result = m_library->readState(m_padHandles[slot], state); result != 0) {
            logging::logError("Failed to read state. Error code: {}", result);
            continue;
        }
        // Intercepted input is dropped without touching the previous reading. If Cross was down
        // before and is let go meanwhile, its release is emitted with the first reading that is
        // not intercepted.
        if ((state.buttons & sony_pad::buttons::intercepted) != 0) {
            logging::logTrace("Buttons INTERCEPTED");
            continue;
        }
        const GamepadState converted = toGamepadState(state, information);
        // The stored reading is replaced only after the comparison; the other way round no change
        // would ever be found.
        emitChanges(slot, controllerId.value(), converted);
        m_previousStates[slot] = converted;
    }
}

// Asks the library everything first and takes the lock only to update the slot. If a query fails
// the slot is left alone, so a known controller keeps its id and is merely skipped for this poll.
fundamentals::Optional<int> SceGamepadBackend::checkController(int slot, sony_pad::ControllerInformation& information)
{
    const int handle = m_padHandles[slot];
    if (const int result = m_library->getControllerInformation(handle, information); result != 0) {
        logging::logError("Failed to read controller information. Error code: {}", result);
        return {};
    }
    int controllerType = 0;
    if (const int result = m_library->getControllerType(handle, controllerType); result != 0) {
        logging::logError("Failed to read controller type. Error code: {}", result);
        return {};
    }
    const bool isDualShock4 = controllerType == sony_pad::controllerTypeDualShock4;
    const std::string_view modelName = isDualShock4 ? "DualShock4" : "DualSense";
    int busType = 0;
    if (const int result = m_library->getBusType(handle, busType); result != 0) {
        logging::logError("Failed to read controller bus type. Error code: {}", result);
        return {};
    }
    // Any bus other than Bluetooth counts as USB.
    const ConnectionType connectionType
        = busType == sony_pad::busTypeBluetooth ? ConnectionType::Bluetooth : ConnectionType::Usb;

    // Held while the signals below are emitted, and while the allocator takes the manager's lock.
    const std::lock_guard lock(m_sceSlotsMutex);
    fundamentals::Optional<SceSlot>& sceSlot = m_sceSlots[slot];
    if (information.connected == 0) {
        if (sceSlot.hasValue()) {
            // Copied because the id is still needed for the signal after the slot has been
            // emptied.
            const SceSlot gone = sceSlot.value();
            logging::logTrace("Gamepad {} (bus '{}') disconnnected from ScePad (Sce slot {}). Id: {}.", modelName,
                toString(gone.connectionType), slot, gone.controllerId);
            sceSlot.reset();
            emit controllerDisconnected(gone.controllerId);
        }
        return {};
    }

    if (!sceSlot.hasValue()) {
        logging::logTrace(
            "Gamepad {} (bus '{}') detected via ScePad (Sce slot {}).", modelName, toString(connectionType), slot);
        const fundamentals::Optional<int> controllerId = m_controllerIdAllocator();
        // The slot stays empty when no id is free, so the next poll tries again and the controller
        // is announced once one is available.
        if (!controllerId.hasValue()) {
            return {};
        }
        sceSlot = SceSlot{connectionType, controllerId.value()};
        // A new controller starts from a clean reading, not from its predecessor's last one.
        m_previousStates[slot] = GamepadState{};
        emit controllerConnected(controllerId.value());
    } else if (sceSlot.value().connectionType != connectionType) {
        logging::logTrace("Gamepad connection type changed from '{}' to '{}'.",
            toString(sceSlot.value().connectionType), toString(connectionType));
        // Stored before the id is requested. If none is free, the next poll finds matching types
        // and goes on reading under the old id.
        sceSlot.value().connectionType = connectionType;
        const fundamentals::Optional<int> controllerId = m_controllerIdAllocator();
        if (!controllerId.hasValue()) {
            return {};
        }
        const int oldId = std::exchange(sceSlot.value().controllerId, controllerId.value());
        // With the previous reading cleared, inputs still held are emitted again under the new id.
        m_previousStates[slot] = GamepadState{};
        // The manager frees the old id on this and then republishes its list with the new one.
        emit controllerDisconnected(oldId);
    }
    // Checked only after the slot is updated, so a DualShock 4 is announced and listed like the
    // others while its input is skipped.
    if (isDualShock4) {
        return {};
    }
    return sceSlot.value().controllerId;
}

// Compares with the slot's previous reading and emits only what differs. After a reset that
// reading is all released and zero, so a button already held on connection is reported as pressed.
void SceGamepadBackend::emitChanges(int slot, int controllerId, const GamepadState& state)
{
    const GamepadState& previous = m_previousStates[slot];
    for (const BoolInput& input : boolInputs) {
        const bool value = state.*input.field;
        if (value != previous.*input.field) {
            logChange(controllerId, input.name, value);
            emit(this->*input.signal)(value, controllerId);
        }
    }
    for (const AxisInput& input : axisInputs) {
        const double value = state.*input.field;
        // Filters out rounding noise only: one raw trigger step is 1/255, about 0.004, far above
        // epsilon, so it is still emitted.
        if (std::abs(value - previous.*input.field) > std::numeric_limits<double>::epsilon()) {
            logChange(controllerId, input.name, value);
            emit(this->*input.signal)(value, controllerId);
        }
    }
}

} // namespace zel::gamepad::internal
