#pragma once

// A Sony pad's reading in the terms of the gamepad signals.

#include <cstdint>
#include <string_view>

namespace platform::sony_pad {
struct PadState;
struct ControllerInformation;
} // namespace platform::sony_pad

namespace zel::gamepad::internal {

enum class ConnectionType { Bluetooth = 0, Usb = 1 };

// "Bluetooth", "USB", or "Unknown" for any other value.
[[nodiscard]] std::string_view toString(ConnectionType type) noexcept;

// One converted reading. Sticks -1.0 to 1.0 (0.0 inside the dead zone), triggers 0.0 to 1.0.
struct GamepadState {
    bool dpadUp = false;
    bool dpadDown = false;
    bool dpadLeft = false;
    bool dpadRight = false;
    bool buttonA = false;
    bool buttonB = false;
    bool buttonX = false;
    bool buttonY = false;
    bool buttonLB = false;
    double axisLT = 0.0;
    bool buttonLS = false;
    bool buttonRB = false;
    double axisRT = 0.0;
    bool buttonRS = false;
    bool buttonStart = false;
    double axisLSX = 0.0;
    double axisLSY = 0.0;
    double axisRSX = 0.0;
    double axisRSY = 0.0;
};

struct StickPosition {
    double x = 0.0;
    double y = 0.0;
};

// Raw stick bytes (0 to 255) to -1.0 to 1.0 with a radial dead zone in raw units: inside it the
// stick reads 0.0 on both axes, outside it the distance is rescaled to start at 0.
[[nodiscard]] StickPosition normalizeStick(std::uint8_t x, std::uint8_t y, std::uint8_t deadZone) noexcept;

// The reading's buttons, triggers and sticks, with the dead zones of the controller information.
[[nodiscard]] GamepadState toGamepadState(
    const platform::sony_pad::PadState& state, const platform::sony_pad::ControllerInformation& information) noexcept;

} // namespace zel::gamepad::internal
