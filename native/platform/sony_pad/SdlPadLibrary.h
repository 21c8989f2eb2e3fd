#pragma once

// The pad library over SDL's game controllers. The four users are seats for the DualShock 4 and
// DualSense pads SDL sees: a pad takes the lowest free seat of an opened user when it first
// appears and keeps it until it is unplugged, so a pad that moves from USB to Bluetooth within one
// refresh shows as the same seat on another bus. Other game controllers are left alone.

#include "platform/sony_pad/PadLibrary.h"
#include "platform/sony_pad/SdlFunctions.h"

#include <SDL_gamecontroller.h>

#include <array>
#include <mutex>

namespace platform::sony_pad {

class SdlPadLibrary : public PadLibrary {
public:
    SdlPadLibrary() = default;
    ~SdlPadLibrary() override;
    SdlPadLibrary(const SdlPadLibrary&) = delete;
    SdlPadLibrary& operator=(const SdlPadLibrary&) = delete;

    int initialise(const InitialisationParameters& parameters) override;
    int open(int userId, int type, int index) override;
    int readState(int handle, PadState& state) override;
    int getControllerInformation(int handle, ControllerInformation& information) override;
    int getControllerType(int handle, int& type) override;
    int getBusType(int handle, int& busType) override;
    void terminate() override;

private:
    // Type and bus stay those of the last controller seated, as the library answers them also
    // after it left.
    struct Seat {
        bool opened = false;
        SDL_GameController* controller = nullptr;
        SDL_JoystickID instanceId = -1;
        int controllerType = controllerTypeDualSense;
        int busType = busTypeUsb;
    };

    // The seat of an opened handle, or the error code.
    int findSeat(int handle, Seat*& seat);
    // The seat's controller, or the error code when the handle is bad or holds none.
    int findController(int handle, SDL_GameController*& controller);
    void seatController(Seat& seat, SDL_GameController* controller, SDL_JoystickID instanceId);
    // Reads SDL's devices, frees the seats of unplugged pads and seats new ones.
    void refreshSeats();
    void closeAll();

    std::mutex m_mutex; // guards m_sdl, m_initialised and m_seats
    const SdlFunctions* m_sdl = nullptr;
    bool m_initialised = false;
    std::array<Seat, 4> m_seats{};
};

} // namespace platform::sony_pad
