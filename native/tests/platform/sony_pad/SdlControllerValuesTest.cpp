/*
 * Checks the pure conversions from SDL's controller values to the pad record: buttons to a bit
 * mask, axes to bytes, and SDL's controller type and GUID to the library's type and bus numbers.
 * Inputs are filled in by hand, so neither SDL's start-up nor a device is needed.
 */
#include "platform/sony_pad/SdlControllerValues.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform::sony_pad {
namespace {

TEST(SdlControllerValuesTest, eachSdlButtonSetsItsOwnBitOfTheMask)
{
    const struct {
        SDL_GameControllerButton button;
        std::uint32_t bit;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_A, 0x4000},
        {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x8000},
        {SDL_CONTROLLER_BUTTON_Y, 0x1000},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x400},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x800},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x2},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x4},
        {SDL_CONTROLLER_BUTTON_START, 0x8},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x10},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x20},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x40},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x80},
        // Buttons the launcher does not read set nothing.
        {SDL_CONTROLLER_BUTTON_BACK, 0},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
        {SDL_CONTROLLER_BUTTON_TOUCHPAD, 0},
    };
    // The values are made anew for each row, so one button is down at a time. Comparing the whole
    // mask also catches a button that sets a second bit.
    for (const auto& [button, bit] : cases) {
        SdlControllerValues values;
        values.buttons[button] = true;
        EXPECT_EQ(toPadState(values).buttons, bit) << "SDL button " << button;
    }
}

TEST(SdlControllerValuesTest, sticksAndTriggersBecomeTheRecordsBytes)
{
    SdlControllerValues values;
    // The expected stick bytes fit (value + 32768) / 256 rounded down: -32768 gives 0, 0 gives
    // 128, -256 gives 127 and 32767 gives 255. Triggers use just the positive half, so they fit
    // value / 128: 16384 gives 128 and 32767 gives 255.
    values.axes[SDL_CONTROLLER_AXIS_LEFTX] = -32768;
    values.axes[SDL_CONTROLLER_AXIS_LEFTY] = 32767;
    values.axes[SDL_CONTROLLER_AXIS_RIGHTX] = 0;
    values.axes[SDL_CONTROLLER_AXIS_RIGHTY] = -256;
    values.axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 32767;
    values.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 16384;

    const PadState state = toPadState(values);

    // Fully pulled triggers show up in their bytes alone and set no button bit.
    EXPECT_EQ(state.buttons, 0U);
    EXPECT_EQ(state.leftStickX, 0);
    EXPECT_EQ(state.leftStickY, 255);
    EXPECT_EQ(state.rightStickX, 128);
    EXPECT_EQ(state.rightStickY, 127);
    EXPECT_EQ(state.leftTrigger, 255);
    EXPECT_EQ(state.rightTrigger, 128);
    EXPECT_EQ(toTriggerByte(0), 0);
    // A trigger below its rest position is held at 0 and does not wrap to a high byte.
    EXPECT_EQ(toTriggerByte(-5), 0);
    EXPECT_EQ(toTriggerByte(1), 0);
}

TEST(SdlControllerValuesTest, typeAndBusFollowSdlsControllerTypeAndGuid)
{
    EXPECT_TRUE(isSonyController(SDL_CONTROLLER_TYPE_PS4));
    EXPECT_TRUE(isSonyController(SDL_CONTROLLER_TYPE_PS5));
    EXPECT_FALSE(isSonyController(SDL_CONTROLLER_TYPE_XBOXONE));
    EXPECT_FALSE(isSonyController(SDL_CONTROLLER_TYPE_UNKNOWN));
    EXPECT_EQ(toControllerType(SDL_CONTROLLER_TYPE_PS4), controllerTypeDualShock4);
    EXPECT_EQ(toControllerType(SDL_CONTROLLER_TYPE_PS5), controllerTypeDualSense);

    // SDL keeps the bus in the GUID's first two bytes, low byte first. Bytes 05 00 read as 0x0005,
    // but 05 01 as 0x0105, so a check of the first byte alone would give the wrong answer. What is
    // not Bluetooth is expected to count as USB.
    SDL_JoystickGUID guid{};
    guid.data[0] = 0x05; // Bluetooth
    EXPECT_EQ(toBusType(guid), busTypeBluetooth);
    guid.data[0] = 0x03; // USB
    EXPECT_EQ(toBusType(guid), busTypeUsb);
    guid.data[0] = 0x05;
    guid.data[1] = 0x01; // not Bluetooth: the bus is 16 bits wide
    EXPECT_EQ(toBusType(guid), busTypeUsb);
}

} // namespace
} // namespace platform::sony_pad
