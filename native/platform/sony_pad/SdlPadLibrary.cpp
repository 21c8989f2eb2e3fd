/*
 * Answers the pad calls from a fixed array of seats, where a handle is a seat's index. After
 * initialise, open only marks a seat as usable; controllers are attached and detached in
 * refreshSeats, which getControllerInformation runs. That call therefore has to be repeated while
 * polling: readState and the type and bus calls answer from what the last refresh left. The public
 * calls hold the mutex, which is not recursive, so the private helpers rely on it and must not
 * lock it again.
 */
#include "platform/sony_pad/SdlPadLibrary.h"

#include "platform/sony_pad/SdlControllerValues.h"
#include "platform/sony_pad/SdlFunctions.h"

namespace platform::sony_pad {

SdlPadLibrary::~SdlPadLibrary()
{
    terminate();
}

int SdlPadLibrary::initialise(const InitialisationParameters& /*parameters*/)
{
    const std::lock_guard lock(m_mutex);
    // A repeated call succeeds without starting the subsystem again, so a single SDL_QuitSubSystem
    // in terminate balances it.
    if (m_initialised) {
        return 0;
    }
    m_sdl = sdlFunctions();
    if (m_sdl == nullptr) {
        return errorInitialisationFailed;
    }
    // The launcher's crash handler owns the signals; pads are read without a window, unfocused.
    m_sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    m_sdl->SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // On failure m_initialised stays false, so the other calls keep refusing and initialise may be
    // tried again.
    if (m_sdl->SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return errorInitialisationFailed;
    }
    // State is polled; events nobody takes from SDL's queue would only pile up there.
    m_sdl->SDL_JoystickEventState(SDL_IGNORE);
    m_sdl->SDL_GameControllerEventState(SDL_IGNORE);
    m_initialised = true;
    return 0;
}

int SdlPadLibrary::open(int userId, int type, int index)
{
    const std::lock_guard lock(m_mutex);
    if (!m_initialised) {
        return errorNotInitialised;
    }
    if (userId < 1 || userId > static_cast<int>(m_seats.size()) || type != 0 || index != 0) {
        return errorInvalidArgument;
    }
    // No controller is looked for here; the seat stays empty until the next refresh. User 1 gets
    // handle 0, user 4 handle 3.
    m_seats[userId - 1].opened = true;
    return userId - 1;
}

int SdlPadLibrary::readState(int handle, PadState& state)
{
    const std::lock_guard lock(m_mutex);
    SDL_GameController* controller = nullptr;
    if (const int result = findController(handle, controller); result != 0) {
        return result;
    }
    state = toPadState(readSdlController(*m_sdl, controller));
    return 0;
}

int SdlPadLibrary::getControllerInformation(int handle, ControllerInformation& information)
{
    const std::lock_guard lock(m_mutex);
    Seat* seat = nullptr;
    if (const int result = findSeat(handle, seat); result != 0) {
        return result;
    }
    // The seat pointer stays valid across the refresh, which changes seats in place and never
    // moves them.
    refreshSeats();
    information = ControllerInformation{};
    information.leftStickDeadZone = sdlStickDeadZone;
    information.rightStickDeadZone = sdlStickDeadZone;
    information.connected = seat->controller != nullptr ? 1 : 0;
    return 0;
}

int SdlPadLibrary::getControllerType(int handle, int& type)
{
    const std::lock_guard lock(m_mutex);
    Seat* seat = nullptr;
    if (const int result = findSeat(handle, seat); result != 0) {
        return result;
    }
    // Before any controller was seated this is the seat's default, DualSense, and the call still
    // succeeds.
    type = seat->controllerType;
    return 0;
}

int SdlPadLibrary::getBusType(int handle, int& busType)
{
    const std::lock_guard lock(m_mutex);
    Seat* seat = nullptr;
    if (const int result = findSeat(handle, seat); result != 0) {
        return result;
    }
    busType = seat->busType;
    return 0;
}

void SdlPadLibrary::terminate()
{
    const std::lock_guard lock(m_mutex);
    if (!m_initialised) {
        return;
    }
    // Controllers are closed while their subsystem is still running, since quitting it would leave
    // the seats with stale pointers.
    closeAll();
    m_sdl->SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    m_initialised = false;
}

int SdlPadLibrary::findSeat(int handle, Seat*& seat)
{
    if (!m_initialised) {
        return errorNotInitialised;
    }
    // The range is checked before the index is used; an unopened seat counts as an invalid handle.
    if (handle < 0 || handle >= static_cast<int>(m_seats.size()) || !m_seats[handle].opened) {
        return errorInvalidHandle;
    }
    seat = &m_seats[handle];
    return 0;
}

int SdlPadLibrary::findController(int handle, SDL_GameController*& controller)
{
    Seat* seat = nullptr;
    if (const int result = findSeat(handle, seat); result != 0) {
        return result;
    }
    if (seat->controller == nullptr) {
        return errorNoController;
    }
    controller = seat->controller;
    return 0;
}

void SdlPadLibrary::refreshSeats()
{
    // Updating first makes the attached check below current. Unplugged pads then give up their
    // seats before new ones are placed, so a freed seat can be filled in the same pass.
    m_sdl->SDL_GameControllerUpdate();
    for (Seat& seat : m_seats) {
        if (seat.controller != nullptr && !m_sdl->SDL_GameControllerGetAttached(seat.controller)) {
            m_sdl->SDL_GameControllerClose(seat.controller);
            seat.controller = nullptr;
            seat.instanceId = -1;
        }
    }
    // The device list must not change between an index and its use.
    m_sdl->SDL_LockJoysticks();
    const int deviceCount = m_sdl->SDL_NumJoysticks();
    for (int device = 0; device < deviceCount; ++device) {
        if (!m_sdl->SDL_IsGameController(device) || !isSonyController(m_sdl->SDL_GameControllerTypeForIndex(device))) {
            continue;
        }
        // A device index can shift as pads come and go, while the instance id stays with one
        // connection; seats are matched by id.
        const SDL_JoystickID instanceId = m_sdl->SDL_JoystickGetDeviceInstanceID(device);
        bool seated = false;
        Seat* freeSeat = nullptr;
        // The loop runs through all seats even after finding a free one: with seat 0 empty and
        // this pad in seat 1, stopping early would seat it twice.
        for (Seat& seat : m_seats) {
            seated = seated || (seat.controller != nullptr && seat.instanceId == instanceId);
            if (freeSeat == nullptr && seat.opened && seat.controller == nullptr) {
                freeSeat = &seat;
            }
        }
        if (seated || freeSeat == nullptr) {
            continue;
        }
        // If opening fails, the seat stays free and the next refresh tries the device again.
        if (SDL_GameController* controller = m_sdl->SDL_GameControllerOpen(device); controller != nullptr) {
            seatController(*freeSeat, controller, instanceId);
        }
    }
    m_sdl->SDL_UnlockJoysticks();
}

void SdlPadLibrary::seatController(Seat& seat, SDL_GameController* controller, SDL_JoystickID instanceId)
{
    seat.controller = controller;
    seat.instanceId = instanceId;
    seat.controllerType = toControllerType(m_sdl->SDL_GameControllerGetType(controller));
    seat.busType = toBusType(m_sdl->SDL_JoystickGetGUID(m_sdl->SDL_GameControllerGetJoystick(controller)));
}

void SdlPadLibrary::closeAll()
{
    for (Seat& seat : m_seats) {
        if (seat.controller != nullptr) {
            m_sdl->SDL_GameControllerClose(seat.controller);
        }
        // This also clears opened, so old handles are invalid after a restart until open is called
        // again.
        seat = Seat{};
    }
}

std::unique_ptr<PadLibrary> systemPadLibrary()
{
    return std::make_unique<SdlPadLibrary>();
}

} // namespace platform::sony_pad
