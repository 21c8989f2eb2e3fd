/*
 * Turns one raw Sony pad reading into the button, trigger and stick values that the backend
 * compares and emits. toGamepadState tests each button bit, scales the triggers and passes both
 * sticks through normalizeStick with the dead zones of that controller. The functions keep no
 * state, so the result depends on the arguments alone.
 */
#include "zel/gamepad/internals/GamepadState.h"

#include "platform/sony_pad/PadLibrary.h"

#include <algorithm>
#include <cmath>

namespace zel::gamepad::internal {

namespace buttons = platform::sony_pad::buttons;

std::string_view toString(ConnectionType type) noexcept
{
    switch (type) {
    case ConnectionType::Bluetooth:
        return "Bluetooth";
    case ConnectionType::Usb:
        return "USB";
    }
    return "Unknown";
}

StickPosition normalizeStick(std::uint8_t rawX, std::uint8_t rawY, std::uint8_t deadZone) noexcept
{
    // Maps 0 to -1.0 and 255 to 1.0. The centre falls between 127 and 128, so no byte gives
    // exactly 0 and the magnitude below is never zero, even with a dead zone of 0.
    double x = (2.0 * rawX - 255.0) / 255.0;
    double y = (2.0 * rawY - 255.0) / 255.0;
    const double magnitude = std::sqrt(x * x + y * y);
    const double zone = deadZone / 255.0;
    if (magnitude <= zone) {
        return StickPosition{};
    }
    // A dead zone of 255 divides by zero; the infinity is capped at 1.0 like any overshoot.
    const double scale = std::min((magnitude - zone) / (1.0 - zone), 1.0) / magnitude;
    x = std::clamp(x * scale, -1.0, 1.0);
    y = std::clamp(y * scale, -1.0, 1.0);
    return StickPosition{x, y};
}

GamepadState toGamepadState(
    const platform::sony_pad::PadState& state, const platform::sony_pad::ControllerInformation& information) noexcept
{
    const auto pressed = [&state](std::uint32_t mask) { return (state.buttons & mask) != 0; };
    GamepadState converted;
    converted.dpadUp = pressed(buttons::up);
    converted.dpadDown = pressed(buttons::down);
    converted.dpadLeft = pressed(buttons::left);
    converted.dpadRight = pressed(buttons::right);
    converted.buttonA = pressed(buttons::cross);
    converted.buttonB = pressed(buttons::circle);
    converted.buttonX = pressed(buttons::square);
    converted.buttonY = pressed(buttons::triangle);
    converted.buttonLB = pressed(buttons::l1);
    // Triggers have no dead zone: 0 gives 0.0 and 255 gives 1.0.
    converted.axisLT = state.leftTrigger / 255.0;
    converted.buttonLS = pressed(buttons::l3);
    converted.buttonRB = pressed(buttons::r1);
    converted.axisRT = state.rightTrigger / 255.0;
    converted.buttonRS = pressed(buttons::r3);
    converted.buttonStart = pressed(buttons::options);
    const StickPosition left = normalizeStick(state.leftStickX, state.leftStickY, information.leftStickDeadZone);
    const StickPosition right = normalizeStick(state.rightStickX, state.rightStickY, information.rightStickDeadZone);
    converted.axisLSX = left.x;
    converted.axisLSY = left.y;
    converted.axisRSX = right.x;
    converted.axisRSY = right.y;
    return converted;
}

} // namespace zel::gamepad::internal
