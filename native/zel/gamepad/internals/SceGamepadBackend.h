#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/gamepad/IGamepadBackend.h"
#include "zel/gamepad/internals/GamepadState.h"
#include "zel/gamepad/internals/SleepingClock.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>

class QThread;

namespace platform::sony_pad {
class PadLibrary;
}

namespace zel::gamepad::internal {

// PlayStation controllers read through the Sony pad library: its four users polled every 20 ms
// on a reading thread of the backend's own, on which the backend lives and emits. A DualShock 4
// holds an id but its input is not read. Never emits Select, Guide or Center.
class SceGamepadBackend : public IGamepadBackend {
public:
    // Over the system's pad library. Throws TracedError when the library cannot be initialised
    // or no user can be opened. The start delay is waited on the reading thread before polling.
    SceGamepadBackend(
        ControllerIdAllocator controllerIdAllocator, fundamentals::Optional<std::chrono::milliseconds> startDelay);
    SceGamepadBackend(ControllerIdAllocator controllerIdAllocator,
        fundamentals::Optional<std::chrono::milliseconds> startDelay,
        std::shared_ptr<platform::sony_pad::PadLibrary> library, SleepingClock sleepingClock);
    // Main thread: ends the reading thread (after the rest of a running start delay) and shuts the
    // library down. Emits nothing and gives no id back.
    ~SceGamepadBackend() override;

    // The ids of the known controllers in slot order. Main thread.
    [[nodiscard]] QList<int> connectedControllers() const override;

private:
    struct SceSlot {
        ConnectionType connectionType = ConnectionType::Usb;
        int controllerId = 0;
    };

    // Reading thread, from here on.
    void onReadingThreadStarted();
    void readControllers();
    // Updates the slot from the library's view of its controller; answers the controller's id
    // when its state is to be read, with the information filled in.
    [[nodiscard]] fundamentals::Optional<int> checkController(
        int slot, platform::sony_pad::ControllerInformation& information);
    void emitChanges(int slot, int controllerId, const GamepadState& state);

    std::shared_ptr<platform::sony_pad::PadLibrary> m_library;
    SleepingClock m_sleepingClock;
    fundamentals::Optional<std::chrono::milliseconds> m_startDelay;
    // Handles or negative error codes of users 1 to 4; written before the thread starts.
    std::array<int, 4> m_padHandles{};
    std::array<fundamentals::Optional<SceSlot>, 4> m_sceSlots;
    mutable std::mutex m_sceSlotsMutex; // guards m_sceSlots; taken before the manager's id lock
    // The last reading of each slot; reading thread only.
    std::array<GamepadState, 4> m_previousStates{};
    QThread* m_readingThread; // a child of this backend
};

} // namespace zel::gamepad::internal
