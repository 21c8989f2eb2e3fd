/*
 * Checks how raw Sony pad readings become the launcher's values: stick bytes turn into positions
 * between -1 and 1, trigger bytes into 0 to 1 and button bits into bool fields. Stick scaling is
 * tested alone with a table of positions and dead zones. The full conversion is then tested for
 * which bit, byte and dead zone belongs to which field. Plain values go in and come out, so the
 * tests need no pad, clock or thread.
 */
#include "zel/gamepad/internals/GamepadState.h"

#include "platform/sony_pad/PadLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace zel::gamepad::internal {
namespace {

namespace sony_pad = platform::sony_pad;

TEST(GamepadStateTest, normalizeStickScalesOutsideTheDeadZoneAndZeroesInside)
{
    // A full diagonal push has length 1, not 1 on both axes, so each part is about 0.7071.
    const double corner = 1.0 / std::sqrt(2.0);
    // The expected numbers fit a byte b read as (2b - 255) / 255, so 192 gives 129 / 255 =
    // 0.5058824. The dead zone applies to the length of the push: with 13, a length of about
    // 0.5059 becomes (0.5059 - 0.0510) / (1 - 0.0510), about 0.479. Lengths over 1 are cut to 1,
    // which is why 255,128 gives slightly less than 1 for x.
    const struct {
        std::uint8_t x;
        std::uint8_t y;
        std::uint8_t deadZone;
        double expectedX;
        double expectedY;
    } cases[] = {
        {128, 128, 13, 0.0, 0.0}, // at rest inside the dead zone: exactly 0
        {128, 128, 0, 1.0 / 255, 1.0 / 255}, // no dead zone: the rest position is off centre
        {0, 0, 0, -corner, -corner},
        {0, 0, 13, -corner, -corner},
        {255, 255, 254, corner, corner},
        {0, 255, 255, -corner, corner}, // the largest dead zone still gives a number
        {255, 128, 0, 0.9999923, 0.0039215},
        {192, 128, 0, 0.5058824, 0.0039216},
        {192, 128, 13, 0.4793405, 0.0037158},
        {134, 128, 13, 0.0001582, 0.0000122},
        {133, 128, 13, 0.0, 0.0},
    };
    for (const auto& [x, y, deadZone, expectedX, expectedY] : cases) {
        const StickPosition position = normalizeStick(x, y, deadZone);
        // The table is rounded to seven decimals, so exact equality would fail.
        EXPECT_NEAR(position.x, expectedX, 1e-6) << int(x) << "," << int(y) << " dead zone " << int(deadZone);
        EXPECT_NEAR(position.y, expectedY, 1e-6) << int(x) << "," << int(y) << " dead zone " << int(deadZone);
        // A dead zone of 255 leaves 255 - 255 = 0 to scale over, where a plain division could give
        // NaN.
        EXPECT_FALSE(std::isnan(position.x) || std::isnan(position.y));
    }
    // A resting stick must give exactly 0, which the tolerance above would not prove.
    EXPECT_EQ(normalizeStick(128, 128, 13).x, 0.0);
}

TEST(GamepadStateTest, eachButtonBitSetsOnlyItsField)
{
    const struct {
        std::uint32_t mask;
        // A pointer to member lets a row name the field that belongs to its bit, so one loop can
        // check them all.
        bool GamepadState::*field;
    } cases[] = {
        {0x10, &GamepadState::dpadUp},
        {0x40, &GamepadState::dpadDown},
        {0x80, &GamepadState::dpadLeft},
        {0x20, &GamepadState::dpadRight},
        {0x4000, &GamepadState::buttonA},
        {0x2000, &GamepadState::buttonB},
        {0x8000, &GamepadState::buttonX},
        {0x1000, &GamepadState::buttonY},
        {0x400, &GamepadState::buttonLB},
        {0x2, &GamepadState::buttonLS},
        {0x800, &GamepadState::buttonRB},
        {0x4, &GamepadState::buttonRS},
        {0x8, &GamepadState::buttonStart},
    };
    for (const auto& [mask, field] : cases) {
        sony_pad::PadState state;
        state.buttons = mask;
        const GamepadState converted = toGamepadState(state, sony_pad::ControllerInformation{});
        // Each mask is compared with all 13 fields, so a bit that also sets a second button is
        // found.
        for (const auto& other : cases) {
            EXPECT_EQ(converted.*other.field, other.field == field) << std::hex << "mask 0x" << mask;
        }
    }
    // Bits the launcher does not read set nothing.
    sony_pad::PadState state;
    // None of these five bits is in the table, so they can be set together.
    state.buttons = 0x1 | 0x100 | 0x200 | 0x10000 | 0x100000;
    const GamepadState converted = toGamepadState(state, sony_pad::ControllerInformation{});
    for (const auto& other : cases) {
        EXPECT_FALSE(converted.*other.field);
    }
}

TEST(GamepadStateTest, triggersAndSticksUseTheirOwnBytesAndDeadZones)
{
    sony_pad::PadState state;
    state.leftTrigger = 255;
    state.rightTrigger = 51;
    state.leftStickX = 0;
    state.leftStickY = 128;
    // 140 is a push of 25 / 255, below the dead zone of 30 / 255, so the axis reads 0. With the
    // left stick's dead zone of 0 it would read about 0.098.
    state.rightStickX = 140;
    state.rightStickY = 128;
    sony_pad::ControllerInformation information;
    information.leftStickDeadZone = 0;
    information.rightStickDeadZone = 30; // holds the right stick's small push

    const GamepadState converted = toGamepadState(state, information);

    EXPECT_EQ(converted.axisLT, 1.0);
    // 51 / 255 is 0.2.
    EXPECT_DOUBLE_EQ(converted.axisRT, 0.2);
    // Y at 128 is 1 / 255 off centre, so the scaled x stays just short of -1 and is checked
    // against a bound.
    EXPECT_LT(converted.axisLSX, -0.99);
    EXPECT_EQ(converted.axisRSX, 0.0);
    EXPECT_EQ(converted.axisRSY, 0.0);
}

TEST(GamepadStateTest, connectionTypesHaveTheirTexts)
{
    EXPECT_EQ(toString(ConnectionType::Bluetooth), "Bluetooth");
    EXPECT_EQ(toString(ConnectionType::Usb), "USB");
    // The cast makes a value outside the two named types, which still has to give a text.
    EXPECT_EQ(toString(static_cast<ConnectionType>(7)), "Unknown");
}

} // namespace
} // namespace zel::gamepad::internal
