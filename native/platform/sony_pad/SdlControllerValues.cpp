/*
 * Turns an SDL controller into the pad library's records in two steps: readSdlController takes a
 * snapshot of buttons and axes, and toPadState converts it without calling SDL. The remaining
 * functions map single values on their own and keep no state.
 */
#include "platform/sony_pad/SdlControllerValues.h"

#include <linux/input.h>

#include <utility>

namespace platform::sony_pad {

namespace {

// SDL's cross, circle, square and triangle are its A, B, X and Y by position.
constexpr std::array<std::pair<SDL_GameControllerButton, std::uint32_t>, 13> buttonBits{{
    {SDL_CONTROLLER_BUTTON_A, buttons::cross},
    {SDL_CONTROLLER_BUTTON_B, buttons::circle},
    {SDL_CONTROLLER_BUTTON_X, buttons::square},
    {SDL_CONTROLLER_BUTTON_Y, buttons::triangle},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, buttons::l1},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, buttons::r1},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, buttons::l3},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, buttons::r3},
    {SDL_CONTROLLER_BUTTON_START, buttons::options},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, buttons::up},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, buttons::right},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, buttons::down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, buttons::left},
}};

} // namespace

// The controller must be open. SDL answers from its last update, so this fetches nothing new from
// the device.
SdlControllerValues readSdlController(const SdlFunctions& sdl, SDL_GameController* controller)
{
    SdlControllerValues values;
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        values.buttons[button]
            = sdl.SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button)) != 0;
    }
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
        values.axes[axis] = sdl.SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
    }
    return values;
}

PadState toPadState(const SdlControllerValues& values)
{
    PadState state;
    // A button without an entry, such as SDL_CONTROLLER_BUTTON_BACK, sets no bit. Held buttons
    // combine: cross and l1 give 0x4000 | 0x400 = 0x4400.
    for (const auto& [button, bit] : buttonBits) {
        if (values.buttons[button]) {
            state.buttons |= bit;
        }
    }
    state.leftStickX = toStickByte(values.axes[SDL_CONTROLLER_AXIS_LEFTX]);
    state.leftStickY = toStickByte(values.axes[SDL_CONTROLLER_AXIS_LEFTY]);
    state.rightStickX = toStickByte(values.axes[SDL_CONTROLLER_AXIS_RIGHTX]);
    state.rightStickY = toStickByte(values.axes[SDL_CONTROLLER_AXIS_RIGHTY]);
    state.leftTrigger = toTriggerByte(values.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT]);
    state.rightTrigger = toTriggerByte(values.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT]);
    return state;
}

std::uint8_t toStickByte(Sint16 value) noexcept
{
    // One step of the byte is 256 raw units: 3328 gives 36096 >> 8 = 141, 13 above rest.
    return static_cast<std::uint8_t>((static_cast<int>(value) + 32768) >> 8);
}

// Half the divisor is added before dividing: 64 gives 32703 / 32767 = 0, but 65 gives 32958 /
// 32767 = 1.
std::uint8_t toTriggerByte(Sint16 value) noexcept
{
    if (value <= 0) {
        return 0;
    }
    // Rounded, so that a fully pulled trigger gives 255.
    return static_cast<std::uint8_t>((static_cast<int>(value) * 255 + 16383) / 32767);
}

bool isSonyController(SDL_GameControllerType type) noexcept
{
    return type == SDL_CONTROLLER_TYPE_PS4 || type == SDL_CONTROLLER_TYPE_PS5;
}

// Every type but PS4 answers DualSense, so callers filter with isSonyController first.
int toControllerType(SDL_GameControllerType type) noexcept
{
    return type == SDL_CONTROLLER_TYPE_PS4 ? controllerTypeDualShock4 : controllerTypeDualSense;
}

int toBusType(const SDL_JoystickGUID& guid) noexcept
{
    // The low byte comes first: bytes 5 and 0 give 5, BUS_BLUETOOTH. Any other bus counts as USB.
    const int bus = guid.data[0] | (guid.data[1] << 8);
    return bus == BUS_BLUETOOTH ? busTypeBluetooth : busTypeUsb;
}

} // namespace platform::sony_pad
