#pragma once

// How the pad library's records are filled from SDL's game-controller interface.

#include "platform/sony_pad/PadLibrary.h"
#include "platform/sony_pad/SdlFunctions.h"

#include <SDL_gamecontroller.h>
#include <SDL_joystick.h>

#include <array>
#include <cstdint>

namespace platform::sony_pad {

// SDL reports no dead zone; this one (about 5% of a stick's travel) hides a resting stick's wobble.
inline constexpr std::uint8_t sdlStickDeadZone = 13;

// A game controller's buttons and axes as SDL gives them, by SDL's button and axis numbers.
// Sticks run from -32768 to 32767 with up and left negative; triggers from 0 to 32767.
struct SdlControllerValues {
    std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons{};
    std::array<Sint16, SDL_CONTROLLER_AXIS_MAX> axes{};
};

[[nodiscard]] SdlControllerValues readSdlController(const SdlFunctions& sdl, SDL_GameController* controller);
[[nodiscard]] PadState toPadState(const SdlControllerValues& values);

// A stick axis as a byte: 0 at -32768, 128 at rest, 255 at 32767.
[[nodiscard]] std::uint8_t toStickByte(Sint16 value) noexcept;
// A trigger as a byte: 0 released, 255 at 32767; negative values count as released.
[[nodiscard]] std::uint8_t toTriggerByte(Sint16 value) noexcept;

// Whether the pad library reads controllers of this type (DualShock 4 and DualSense).
[[nodiscard]] bool isSonyController(SDL_GameControllerType type) noexcept;
[[nodiscard]] int toControllerType(SDL_GameControllerType type) noexcept;
// The bus from the first 16 bits of SDL's joystick GUID, which hold the Linux input bus number.
[[nodiscard]] int toBusType(const SDL_JoystickGUID& guid) noexcept;

} // namespace platform::sony_pad
