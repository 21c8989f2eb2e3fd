#pragma once

// What the gamepad tests share: the manual clock as a backend's clock, scripted Qt pads, an id pool and a log of
// the signals that arrive on the main thread.

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/gamepad/GamepadManager.h"
#include "zel/gamepad/IGamepadBackend.h"
#include "zel/gamepad/internals/GamepadDevices.h"
#include "zel/gamepad/internals/SleepingClock.h"
#include "zel/logging/LoggerConfiguration.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zel::gamepad::test_support {

using namespace std::chrono_literals;

// The manual clock, handed to a backend as the clock it waits on.
class ManualClock : public zel::test_support::ManualSteadyClock {
public:
    // Sleeps last until the test has moved the clock to their end.
    [[nodiscard]] internal::SleepingClock waitingClock()
    {
        return internal::SleepingClock{this, [this](time_point deadline) { sleepUntil(deadline); }};
    }

    // Sleeps move the clock to their end at once, for waits on the test's own thread.
    [[nodiscard]] internal::SleepingClock skippingClock()
    {
        return internal::SleepingClock{this, [this](time_point deadline) { skipTo(deadline); }};
    }
};

// A pad whose signals the test emits.
class FakeGamepadDevice : public internal::GamepadDevice {
public:
    explicit FakeGamepadDevice(int deviceId)
        : m_deviceId(deviceId)
    {
    }

    [[nodiscard]] int deviceId() const override { return m_deviceId; }
    [[nodiscard]] bool isConnected() const override { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }

private:
    int m_deviceId;
    bool m_connected = true;
};

// The Qt Gamepad module's device list as the test sets it. Changes reach the backend only with
// notify(), as the module reports them.
class FakeGamepadDeviceList : public internal::GamepadDeviceList {
public:
    void plug(int deviceId) { m_deviceIds.append(deviceId); }

    // The pad leaves the list and its objects say it is gone.
    void unplug(int deviceId)
    {
        m_deviceIds.removeAll(deviceId);
        if (FakeGamepadDevice* pad = device(deviceId)) {
            pad->setConnected(false);
        }
    }

    // The pad leaves the list while its objects still say it is connected.
    void dropFromList(int deviceId) { m_deviceIds.removeAll(deviceId); }

    void notify() { emit connectedGamepadsChanged(); }

    // The newest object made for the device, while the backend keeps it.
    [[nodiscard]] FakeGamepadDevice* device(int deviceId) const { return m_devices.value(deviceId).data(); }

    [[nodiscard]] QList<int> connectedGamepads() const override { return m_deviceIds; }
    [[nodiscard]] QString gamepadName(int deviceId) const override { return QStringLiteral("Pad %1").arg(deviceId); }
    [[nodiscard]] std::unique_ptr<internal::GamepadDevice> createGamepad(int deviceId) override
    {
        auto pad = std::make_unique<FakeGamepadDevice>(deviceId);
        m_devices[deviceId] = pad.get();
        return pad;
    }

private:
    QList<int> m_deviceIds;
    QMap<int, QPointer<FakeGamepadDevice>> m_devices;
};

// Ids 0 to 3, lowest free first, as the manager hands them out. Any thread.
class IdPool {
public:
    [[nodiscard]] fundamentals::Optional<int> allocate()
    {
        const std::lock_guard lock(m_mutex);
        for (int id = 0; id < static_cast<int>(m_used.size()); ++id) {
            if (!m_used[id]) {
                m_used[id] = true;
                return id;
            }
        }
        return {};
    }

    void release(int id)
    {
        const std::lock_guard lock(m_mutex);
        m_used[id] = false;
    }

    [[nodiscard]] ControllerIdAllocator allocator()
    {
        return [this] { return allocate(); };
    }

private:
    std::mutex m_mutex; // guards m_used
    std::array<bool, 4> m_used{};
};

// The signals of backends and managers as texts such as "buttonAChanged(true, 0)", in the order
// they arrive on the main thread.
class SignalLog {
public:
    void attach(IGamepadBackend* backend)
    {
        attachInputs(backend);
        QObject::connect(backend, &IGamepadBackend::controllerConnected, &m_context,
            [this](int id) { m_events.push_back(fmt::format("controllerConnected({})", id)); });
        QObject::connect(backend, &IGamepadBackend::controllerDisconnected, &m_context,
            [this](int id) { m_events.push_back(fmt::format("controllerDisconnected({})", id)); });
    }

    void attach(GamepadManager* manager)
    {
        attachInputs(manager);
        QObject::connect(
            manager, &GamepadManager::connectedControllersChanged, &m_context, [this](const QList<int>& ids) {
                m_events.push_back(fmt::format("connectedControllersChanged([{}])", fmt::join(ids, ", ")));
            });
    }

    [[nodiscard]] const std::vector<std::string>& events() const noexcept { return m_events; }
    void clear() { m_events.clear(); }

private:
    template <typename Source>
    void attachInputs(Source* source)
    {
        record(source, &Source::axisLSXChanged, "axisLSXChanged");
        record(source, &Source::axisLSYChanged, "axisLSYChanged");
        record(source, &Source::axisLTChanged, "axisLTChanged");
        record(source, &Source::axisRSXChanged, "axisRSXChanged");
        record(source, &Source::axisRSYChanged, "axisRSYChanged");
        record(source, &Source::axisRTChanged, "axisRTChanged");
        record(source, &Source::buttonAChanged, "buttonAChanged");
        record(source, &Source::buttonBChanged, "buttonBChanged");
        record(source, &Source::buttonLBChanged, "buttonLBChanged");
        record(source, &Source::buttonLSChanged, "buttonLSChanged");
        record(source, &Source::buttonRBChanged, "buttonRBChanged");
        record(source, &Source::buttonRSChanged, "buttonRSChanged");
        record(source, &Source::buttonSelectChanged, "buttonSelectChanged");
        record(source, &Source::buttonStartChanged, "buttonStartChanged");
        record(source, &Source::buttonXChanged, "buttonXChanged");
        record(source, &Source::buttonYChanged, "buttonYChanged");
        record(source, &Source::buttonGuideChanged, "buttonGuideChanged");
        record(source, &Source::buttonCenterChanged, "buttonCenterChanged");
        record(source, &Source::dpadDownChanged, "dpadDownChanged");
        record(source, &Source::dpadLeftChanged, "dpadLeftChanged");
        record(source, &Source::dpadRightChanged, "dpadRightChanged");
        record(source, &Source::dpadUpChanged, "dpadUpChanged");
    }

    template <typename Source, typename Value>
    void record(Source* source, void (Source::*signal)(Value, int), const char* name)
    {
        QObject::connect(source, signal, &m_context,
            [this, name](Value value, int id) { m_events.push_back(fmt::format("{}({}, {})", name, value, id)); });
    }

    // Lives on the main thread, so that signals of other threads arrive queued.
    QObject m_context;
    std::vector<std::string> m_events;
};

// The captured log lines without their "[TID n][logger]: " prefix.
inline std::vector<std::string> logLines(const zel::test_support::LogCapture& capture)
{
    std::vector<std::string> lines;
    for (const std::string& text : capture.texts()) {
        const auto prefixEnd = text.find("]: ");
        lines.push_back(prefixEnd == std::string::npos ? text : text.substr(prefixEnd + 3));
    }
    return lines;
}

inline long countLines(const zel::test_support::LogCapture& capture, const std::string& line)
{
    const std::vector<std::string> lines = logLines(capture);
    return std::count(lines.begin(), lines.end(), line);
}

} // namespace zel::gamepad::test_support
