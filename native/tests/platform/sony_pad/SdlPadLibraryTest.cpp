/*
 * Drives the pad library from both ends: virtual joysticks are plugged into SDL, and the library's
 * calls are checked for what they report. The fixture initialises the library and opens users 1 to
 * 4, which gives handles 0 to 3, before a test attaches anything. Changes in SDL reach the library
 * through the information query, so tests make that query before they read a pad's state.
 */
#include "platform/sony_pad/SdlPadLibrary.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace platform::sony_pad {
namespace {

// SDL tells the kind of controller from the vendor and product numbers, so these make a virtual
// pad count as a Sony one.
constexpr Uint16 sonyVendor = 0x054C;
constexpr Uint16 dualSenseProduct = 0x0CE6;
constexpr Uint16 dualShock4Product = 0x09CC;

// Pads made inside SDL, so that the library reads them like plugged-in ones.
int attachVirtualPad(Uint16 vendor, Uint16 product)
{
    SDL_VirtualJoystickDesc description{};
    description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The full set of axes and buttons lets SDL's controller constants serve directly as indices
    // on the virtual joystick.
    description.naxes = SDL_CONTROLLER_AXIS_MAX;
    description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    description.vendor_id = vendor;
    description.product_id = product;
    description.name = "Virtual pad";
    // Gives the new device index, or a negative number on failure, which callers check with
    // ASSERT_GE.
    return SDL_JoystickAttachVirtualEx(&description);
}

SDL_Joystick* joystickOf(int deviceIndex)
{
    // A device index shifts when pads come and go, but the instance id stays. SDL finds a joystick
    // by that id only while it is open, so a null result here means that the library has not
    // opened the pad.
    const SDL_JoystickID instanceId = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    return SDL_JoystickFromInstanceID(instanceId);
}

class SdlPadLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests do not start SDL themselves, so attaching virtual pads depends on this call
        // having succeeded.
        ASSERT_EQ(library.initialise(InitialisationParameters{}), 0) << SDL_GetError();
        for (int userId = 1; userId <= 4; ++userId) {
            ASSERT_EQ(library.open(userId, 0, 0), userId - 1);
        }
    }

    ControllerInformation information(int handle)
    {
        ControllerInformation answer;
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_EQ(library.getControllerInformation(handle, answer), 0);
        return answer;
    }

    SdlPadLibrary library;
};

TEST_F(SdlPadLibraryTest, sonyPadsTakeTheFirstFreeUsersAndAreReadThroughSdl)
{
    // Attached first on purpose: it takes device index 0 in SDL but must not take a user, so
    // handle 0 goes to the DualSense and handle 1 to the DualShock 4.
    const int xboxPad = attachVirtualPad(0x045E, 0x02EA);
    const int dualSense = attachVirtualPad(sonyVendor, dualSenseProduct);
    const int dualShock4 = attachVirtualPad(sonyVendor, dualShock4Product);
    ASSERT_GE(xboxPad, 0) << SDL_GetError();
    ASSERT_GE(dualSense, 0) << SDL_GetError();
    ASSERT_GE(dualShock4, 0) << SDL_GetError();

    const ControllerInformation first = information(0);
    EXPECT_EQ(first.connected, 1);
    EXPECT_EQ(first.leftStickDeadZone, 13);
    EXPECT_EQ(information(1).connected, 1);
    EXPECT_EQ(information(2).connected, 0);

    // Starting from -1 makes an output that was never written fail the comparison.
    int type = -1;
    int bus = -1;
    EXPECT_EQ(library.getControllerType(0, type), 0);
    EXPECT_EQ(type, controllerTypeDualSense);
    EXPECT_EQ(library.getBusType(0, bus), 0);
    EXPECT_EQ(bus, busTypeUsb);
    EXPECT_EQ(library.getControllerType(1, type), 0);
    EXPECT_EQ(type, controllerTypeDualShock4);

    // Device index 1 is the DualSense, since the Xbox pad holds 0. The library knows the same pad
    // as handle 0.
    SDL_Joystick* joystick = joystickOf(1);
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    (void)information(0); // the library takes SDL's new values with the information query
    PadState state;
    ASSERT_EQ(library.readState(0, state), 0);
    EXPECT_EQ(state.buttons, buttons::cross);
    EXPECT_EQ(state.leftStickX, 0);
    // The untouched axis rests at 0 in SDL, which is 128 in the record.
    EXPECT_EQ(state.leftStickY, 128);
    EXPECT_EQ(state.rightTrigger, 255);

    // Unplugged: the user is empty, and answers the last pad's type and bus.
    ASSERT_EQ(SDL_JoystickDetachVirtual(1), 0);
    // The query comes before the read so that the library notices the unplugging.
    EXPECT_EQ(information(0).connected, 0);
    EXPECT_EQ(library.readState(0, state), errorNoController);
    EXPECT_EQ(library.getControllerType(0, type), 0);
    EXPECT_EQ(type, controllerTypeDualSense);
    // The second pad keeps its handle and does not move up into the freed place.
    EXPECT_EQ(information(1).connected, 1);

    // The remaining indices close up after each removal, so index 0 is detached until none is
    // left.
    while (SDL_NumJoysticks() > 0) {
        SDL_JoystickDetachVirtual(0);
    }
}

TEST_F(SdlPadLibraryTest, badHandlesAndUsersAndCallsAfterTerminateAreErrors)
{
    ControllerInformation answer;
    // Valid handles run from 0 to 3 and valid users from 1 to 4, so these calls try values on both
    // sides of each range.
    EXPECT_EQ(library.getControllerInformation(4, answer), errorInvalidHandle);
    EXPECT_EQ(library.getControllerInformation(-3, answer), errorInvalidHandle);
    EXPECT_EQ(library.open(5, 0, 0), errorInvalidArgument);
    EXPECT_EQ(library.open(0, 0, 0), errorInvalidArgument);
    PadState state;
    // Handle 2 is open but has no pad, which is a different error from a bad handle.
    EXPECT_EQ(library.readState(2, state), errorNoController);

    library.terminate();
    // Handle 0 and user 1 were valid before, so the error now comes from the ended library alone.
    EXPECT_EQ(library.getControllerInformation(0, answer), errorNotInitialised);
    EXPECT_EQ(library.open(1, 0, 0), errorNotInitialised);
}

} // namespace
} // namespace platform::sony_pad
