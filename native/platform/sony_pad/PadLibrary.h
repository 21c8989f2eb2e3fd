#pragma once

// The Sony pad library: four user slots, each with a handle on which a PlayStation controller
// connects and disconnects, read by polling. Every call but terminate answers 0 on success and a
// negative error code otherwise. Only the records' fields that the launcher uses are named; the
// rest stays reserved and zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::sony_pad {

#pragma pack(push, 4)
// What the library is started with; the launcher passes the defaults.
struct InitialisationParameters {
    std::uint64_t reserved0 = 0;
    std::uint64_t reserved8 = 0;
    std::uint32_t mode = 1;
    std::array<std::uint8_t, 16> reserved20{};
};
#pragma pack(pop)
static_assert(sizeof(InitialisationParameters) == 36);
static_assert(offsetof(InitialisationParameters, mode) == 16);

// One reading of a pad. Sticks: 0 (left, up) to 255 (right, down), 128 at rest. Triggers: 0
// released to 255 fully pulled.
struct PadState {
    std::uint32_t buttons = 0;
    std::uint8_t leftStickX = 128;
    std::uint8_t leftStickY = 128;
    std::uint8_t rightStickX = 128;
    std::uint8_t rightStickY = 128;
    std::uint8_t leftTrigger = 0;
    std::uint8_t rightTrigger = 0;
    std::array<std::uint8_t, 110> reserved10{};
};
static_assert(sizeof(PadState) == 120);
static_assert(offsetof(PadState, leftStickX) == 4);
static_assert(offsetof(PadState, leftTrigger) == 8);

// Bits of PadState::buttons.
namespace buttons {
inline constexpr std::uint32_t l3 = 0x2;
inline constexpr std::uint32_t r3 = 0x4;
inline constexpr std::uint32_t options = 0x8;
inline constexpr std::uint32_t up = 0x10;
inline constexpr std::uint32_t right = 0x20;
inline constexpr std::uint32_t down = 0x40;
inline constexpr std::uint32_t left = 0x80;
inline constexpr std::uint32_t l1 = 0x400;
inline constexpr std::uint32_t r1 = 0x800;
inline constexpr std::uint32_t triangle = 0x1000;
inline constexpr std::uint32_t circle = 0x2000;
inline constexpr std::uint32_t cross = 0x4000;
inline constexpr std::uint32_t square = 0x8000;
// The system has taken the pad's input for itself; the other bits mean nothing.
inline constexpr std::uint32_t intercepted = 0x80000000;
} // namespace buttons

// What is known about the controller on a handle. Dead zones are in raw stick units.
struct ControllerInformation {
    std::array<std::uint8_t, 8> reserved0{};
    std::uint8_t leftStickDeadZone = 0;
    std::uint8_t rightStickDeadZone = 0;
    std::array<std::uint8_t, 2> reserved10{};
    // Non-zero while a controller is connected on the handle.
    std::uint8_t connected = 0;
    std::array<std::uint8_t, 15> reserved13{};
};
static_assert(sizeof(ControllerInformation) == 28);
static_assert(offsetof(ControllerInformation, leftStickDeadZone) == 8);
static_assert(offsetof(ControllerInformation, connected) == 12);

inline constexpr int controllerTypeDualSense = 0;
inline constexpr int controllerTypeDualShock4 = 1;
inline constexpr int busTypeUsb = 1;
inline constexpr int busTypeBluetooth = 2;

// Error codes.
inline constexpr int errorNotInitialised = -1;
inline constexpr int errorInvalidArgument = -2;
inline constexpr int errorInvalidHandle = -3;
inline constexpr int errorNoController = -4;
inline constexpr int errorInitialisationFailed = -5;

// The library's operations. initialise and terminate are called on one thread; the other calls
// may come from another one, never from two at once.
class PadLibrary {
public:
    virtual ~PadLibrary() = default;

    virtual int initialise(const InitialisationParameters& parameters) = 0;
    // userId 1 to 4; type and index 0. Answers the user's handle (0 or more) or an error code.
    virtual int open(int userId, int type, int index) = 0;
    virtual int readState(int handle, PadState& state) = 0;
    // Succeeds on an open handle also while no controller is connected on it.
    virtual int getControllerInformation(int handle, ControllerInformation& information) = 0;
    virtual int getControllerType(int handle, int& type) = 0;
    virtual int getBusType(int handle, int& busType) = 0;
    // Closes every handle and shuts the library down.
    virtual void terminate() = 0;
};

// The library of this system, over SDL's game controllers; each call gives a new instance.
[[nodiscard]] std::unique_ptr<PadLibrary> systemPadLibrary();

} // namespace platform::sony_pad
