#pragma once

// SDL's game-controller calls that the pad library makes, taken from SDL when the pads are first
// set up rather than when the program starts: linked in, SDL and the two dozen audio and display
// libraries it needs would load before the launcher's page, which needs none of them.

#include <SDL.h>

namespace platform::sony_pad {

#define ZEL_SDL_PAD_FUNCTIONS(FUNCTION)                                                                                \
    FUNCTION(SDL_SetHint)                                                                                              \
    FUNCTION(SDL_InitSubSystem)                                                                                        \
    FUNCTION(SDL_QuitSubSystem)                                                                                        \
    FUNCTION(SDL_JoystickEventState)                                                                                   \
    FUNCTION(SDL_GameControllerEventState)                                                                             \
    FUNCTION(SDL_GameControllerUpdate)                                                                                 \
    FUNCTION(SDL_LockJoysticks)                                                                                        \
    FUNCTION(SDL_UnlockJoysticks)                                                                                      \
    FUNCTION(SDL_NumJoysticks)                                                                                         \
    FUNCTION(SDL_IsGameController)                                                                                     \
    FUNCTION(SDL_GameControllerTypeForIndex)                                                                           \
    FUNCTION(SDL_JoystickGetDeviceInstanceID)                                                                          \
    FUNCTION(SDL_GameControllerOpen)                                                                                   \
    FUNCTION(SDL_GameControllerClose)                                                                                  \
    FUNCTION(SDL_GameControllerGetAttached)                                                                            \
    FUNCTION(SDL_GameControllerGetType)                                                                                \
    FUNCTION(SDL_GameControllerGetJoystick)                                                                            \
    FUNCTION(SDL_JoystickGetGUID)                                                                                      \
    FUNCTION(SDL_GameControllerGetButton)                                                                              \
    FUNCTION(SDL_GameControllerGetAxis)

// One member per call, named after it.
struct SdlFunctions {
#define ZEL_SDL_PAD_MEMBER(name) decltype(&::name) name = nullptr;
    ZEL_SDL_PAD_FUNCTIONS(ZEL_SDL_PAD_MEMBER)
#undef ZEL_SDL_PAD_MEMBER
};

// Loads SDL on the first call. Null when SDL, or one of the calls, cannot be loaded; SDL then stays
// loaded for the rest of the process.
[[nodiscard]] const SdlFunctions* sdlFunctions();

} // namespace platform::sony_pad
