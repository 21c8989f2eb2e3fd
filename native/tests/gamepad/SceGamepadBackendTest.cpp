#include "zel/gamepad/internals/SceGamepadBackend.h"

#include "GamepadTestSupport.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/platform/FakePadLibrary.h"
#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zel::gamepad::internal {
namespace {

using namespace std::chrono_literals;
using namespace gamepad::test_support;
using platform::sony_pad::FakePadLibrary;
using Strings = std::vector<std::string>;
namespace sony_pad = platform::sony_pad;

FakePadLibrary::Pad dualSense(sony_pad::PadState state = {})
{
    FakePadLibrary::Pad pad;
    pad.connected = true;
    pad.leftStickDeadZone = 13;
    pad.rightStickDeadZone = 13;
    pad.state = state;
    return pad;
}

sony_pad::PadState pressing(std::uint32_t buttons)
{
    sony_pad::PadState state;
    state.buttons = buttons;
    return state;
}

class SceGamepadBackendTest : public ::testing::Test {
protected:
    // Builds the backend with every poll held at its start; with no start delay it returns once
    // the first poll waits.
    void start(fundamentals::Optional<std::chrono::milliseconds> startDelay = {})
    {
        library->holdPolls();
        const bool delayed = startDelay.hasValue();
        backend = std::make_unique<SceGamepadBackend>(
            ids.allocator(), std::move(startDelay), library, clock.waitingClock());
        received.attach(backend.get());
        if (!delayed) {
            ASSERT_TRUE(library->waitForHeldPoll());
        }
    }

    // Runs polls and delivers what they emitted.
    void poll(int count = 1)
    {
        ASSERT_TRUE(library->runPolls(count));
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        library->releasePolls();
        backend.reset();
    }

    zel::test_support::LogCapture log{logging::defaultLoggerName()};
    std::shared_ptr<FakePadLibrary> library = std::make_shared<FakePadLibrary>();
    ManualClock clock;
    IdPool ids;
    SignalLog received;
    std::unique_ptr<SceGamepadBackend> backend;
};

TEST_F(SceGamepadBackendTest, startsTheLibraryOpensUsersOneToFourAndShutsItDownWhenDestroyed)
{
    start();
    const auto parameters = library->initialisationParameters();
    ASSERT_TRUE(parameters.has_value());
    EXPECT_EQ(parameters->reserved0, 0U);
    EXPECT_EQ(parameters->reserved8, 0U);
    EXPECT_EQ(parameters->mode, 1U);
    EXPECT_EQ(parameters->reserved20, (std::array<std::uint8_t, 16>{}));
    const auto opens = library->openCalls();
    ASSERT_EQ(opens.size(), 4U);
    for (int user = 1; user <= 4; ++user) {
        EXPECT_EQ(opens[user - 1].userId, user);
        EXPECT_EQ(opens[user - 1].type, 0);
        EXPECT_EQ(opens[user - 1].index, 0);
    }
    EXPECT_EQ(countLines(log, "SceGamepadBackend initialized. Starting reading thread..."), 1);
    EXPECT_TRUE(clock.deadlines().empty()) << "no start delay, no sleep";

    library->setPad(0, dualSense(pressing(sony_pad::buttons::cross)));
    poll();
    library->releasePolls();
    backend.reset();

    EXPECT_TRUE(library->terminated());
    EXPECT_EQ(countLines(log, "SceGamepadBackend destroyed."), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.events(), (Strings{"controllerConnected(0)", "buttonAChanged(true, 0)"}))
        << "nothing is announced on the way down";
}

TEST_F(SceGamepadBackendTest, aLibraryThatFailsToStartOrOpensNoUserIsAnError)
{
    library->setInitialiseResult(-7);
    try {
        SceGamepadBackend failed(ids.allocator(), {}, library, clock.waitingClock());
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to initialize the libScePad library. Error code: -7");
    }
    EXPECT_TRUE(library->openCalls().empty());

    auto unopened = std::make_shared<FakePadLibrary>();
    for (int user = 1; user <= 4; ++user) {
        unopened->setOpenResult(user, -20 - user);
    }
    try {
        SceGamepadBackend failed(ids.allocator(), {}, unopened, clock.waitingClock());
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Failed to open any scePad gamepad.");
    }
    EXPECT_EQ(countLines(log, "Failed to scePadOpen for 1 user. Error code: -21"), 1);
    EXPECT_EQ(countLines(log, "Failed to scePadOpen for 4 user. Error code: -24"), 1);
    EXPECT_TRUE(unopened->terminated()) << "the started library is shut down again";
    EXPECT_EQ(unopened->informationQueries(), 0) << "no thread was started";
}

TEST_F(SceGamepadBackendTest, aUserThatFailedToOpenIsPolledWithItsErrorCodeAndTheOthersWork)
{
    library->setOpenResult(2, -9);
    start();
    library->setPad(2, dualSense(pressing(sony_pad::buttons::circle)));
    poll(2);

    EXPECT_EQ(countLines(log, "Failed to scePadOpen for 2 user. Error code: -9"), 1);
    EXPECT_EQ(countLines(log, "Failed to read controller information. Error code: -3"), 2) << "once per poll";
    EXPECT_EQ(received.events(), (Strings{"controllerConnected(0)", "buttonBChanged(true, 0)"}));
    EXPECT_EQ(backend->connectedControllers(), QList<int>{0});
}

TEST_F(SceGamepadBackendTest, aDualSenseIsAnnouncedAndOnlyItsChangedInputsAreEmitted)
{
    start();
    sony_pad::PadState state = pressing(sony_pad::buttons::cross);
    state.leftTrigger = 255;
    library->setPad(1, dualSense(state));
    poll();

    // Sticks at rest read 0.0, the value before the first reading, and are not sent.
    EXPECT_EQ(received.events(), (Strings{"controllerConnected(0)", "buttonAChanged(true, 0)", "axisLTChanged(1, 0)"}));
    EXPECT_EQ(countLines(log, "Gamepad DualSense (bus 'USB') detected via ScePad (Sce slot 1)."), 1);
    EXPECT_EQ(countLines(log, "[Gamepad PS5 id: 0] Button Cross: true"), 1);
    EXPECT_EQ(countLines(log, "[Gamepad PS5 id: 0] Button LT: 1"), 1);
    EXPECT_EQ(backend->connectedControllers(), QList<int>{0});

    received.clear();
    poll();
    EXPECT_TRUE(received.events().empty()) << "an unchanged reading sends nothing";

    library->updatePad(1, [](FakePadLibrary::Pad& pad) {
        pad.state.buttons = 0;
        pad.state.leftStickX = 0;
    });
    poll();
    EXPECT_EQ(received.events(),
        (Strings{"buttonAChanged(false, 0)", "axisLSXChanged(-0.9999923107384381, 0)",
            "axisLSYChanged(0.003921538473484071, 0)"}));
}

TEST_F(SceGamepadBackendTest, everyInputIsEmittedInItsOrderWithItsSignal)
{
    start();
    sony_pad::PadState state;
    state.buttons = 0xFFFE; // every bit the backend reads, and a few it does not
    state.leftTrigger = 51;
    state.rightTrigger = 255;
    state.leftStickX = 255;
    state.leftStickY = 128;
    state.rightStickX = 128;
    state.rightStickY = 0;
    FakePadLibrary::Pad pad = dualSense(state);
    pad.leftStickDeadZone = 255; // whatever the dead zone, a stick at the rim reads at full
    library->setPad(0, pad);
    poll();

    EXPECT_EQ(received.events(),
        (Strings{"controllerConnected(0)", "dpadUpChanged(true, 0)", "dpadDownChanged(true, 0)",
            "dpadLeftChanged(true, 0)", "dpadRightChanged(true, 0)", "buttonAChanged(true, 0)",
            "buttonBChanged(true, 0)", "buttonXChanged(true, 0)", "buttonYChanged(true, 0)", "buttonLBChanged(true, 0)",
            "buttonLSChanged(true, 0)", "buttonRBChanged(true, 0)", "buttonRSChanged(true, 0)",
            "buttonStartChanged(true, 0)", "axisLTChanged(0.2, 0)", "axisRTChanged(1, 0)",
            "axisLSXChanged(0.9999923107384381, 0)", "axisLSYChanged(0.003921538473484071, 0)",
            "axisRSXChanged(0.003921538473484071, 0)", "axisRSYChanged(-0.9999923107384381, 0)"}));
    EXPECT_EQ(countLines(log, "[Gamepad PS5 id: 0] Button Options: true"), 1);
}

TEST_F(SceGamepadBackendTest, interceptedReadingsAreDroppedAndTheNextOneSendsTheDifference)
{
    start();
    library->setPad(0, dualSense());
    poll();
    library->updatePad(0, [](FakePadLibrary::Pad& pad) {
        pad.state.buttons = sony_pad::buttons::intercepted | sony_pad::buttons::cross | sony_pad::buttons::square;
    });
    poll(2);
    EXPECT_EQ(received.events(), Strings{"controllerConnected(0)"});
    EXPECT_EQ(countLines(log, "Buttons INTERCEPTED"), 2);

    library->updatePad(0, [](FakePadLibrary::Pad& pad) { pad.state.buttons = sony_pad::buttons::cross; });
    poll();
    EXPECT_EQ(received.events(), (Strings{"controllerConnected(0)", "buttonAChanged(true, 0)"}));
}

TEST_F(SceGamepadBackendTest, aDualShock4HoldsAnIdButItsInputIsNotRead)
{
    start();
    FakePadLibrary::Pad pad = dualSense(pressing(sony_pad::buttons::cross));
    pad.controllerType = sony_pad::controllerTypeDualShock4;
    pad.busType = sony_pad::busTypeBluetooth;
    library->setPad(0, pad);
    poll(2);

    EXPECT_EQ(received.events(), Strings{"controllerConnected(0)"});
    EXPECT_EQ(backend->connectedControllers(), QList<int>{0});
    EXPECT_EQ(library->stateReads(0), 0);
    EXPECT_EQ(countLines(log, "Gamepad DualShock4 (bus 'Bluetooth') detected via ScePad (Sce slot 0)."), 1);
}

TEST_F(SceGamepadBackendTest, aPadMovedFromUsbToBluetoothGetsTheLowestFreeIdAndItsOldIdIsDisconnected)
{
    start();
    library->setPad(0, dualSense(pressing(sony_pad::buttons::cross)));
    library->setPad(1, dualSense());
    poll();
    EXPECT_EQ(backend->connectedControllers(), (QList<int>{0, 1}));
    received.clear();

    library->updatePad(0, [](FakePadLibrary::Pad& pad) { pad.busType = sony_pad::busTypeBluetooth; });
    poll();

    // 0 is still held until the manager frees it on the disconnection, so the pad gets 2.
    EXPECT_EQ(received.events(), (Strings{"controllerDisconnected(0)", "buttonAChanged(true, 2)"}))
        << "the pad's held button is sent again under its new id";
    EXPECT_EQ(backend->connectedControllers(), (QList<int>{2, 1}));
    EXPECT_EQ(countLines(log, "Gamepad connection type changed from 'USB' to 'Bluetooth'."), 1);
}

TEST_F(SceGamepadBackendTest, anUnpluggedPadIsDisconnectedWithItsId)
{
    start();
    library->setPad(3, dualSense());
    poll();
    library->updatePad(3, [](FakePadLibrary::Pad& pad) { pad.connected = false; });
    poll();

    EXPECT_EQ(received.events(), (Strings{"controllerConnected(0)", "controllerDisconnected(0)"}));
    EXPECT_TRUE(backend->connectedControllers().isEmpty());
    EXPECT_EQ(countLines(log, "Gamepad DualSense (bus 'USB') disconnnected from ScePad (Sce slot 3). Id: 0."), 1);
}

TEST_F(SceGamepadBackendTest, aPadWithoutAFreeIdIsTriedAgainAtEveryPollUntilOneIsFree)
{
    for (int id = 0; id < 4; ++id) {
        ASSERT_TRUE(ids.allocate().hasValue());
    }
    start();
    library->setPad(0, dualSense(pressing(sony_pad::buttons::cross)));
    poll(3);
    EXPECT_TRUE(received.events().empty());
    EXPECT_EQ(countLines(log, "Gamepad DualSense (bus 'USB') detected via ScePad (Sce slot 0)."), 3);
    EXPECT_EQ(library->stateReads(0), 0);

    ids.release(2);
    poll();
    EXPECT_EQ(received.events(), (Strings{"controllerConnected(2)", "buttonAChanged(true, 2)"}));
}

TEST_F(SceGamepadBackendTest, aNewPadInASlotDoesNotInheritTheLastPadsPressedButtons)
{
    start();
    library->setPad(0, dualSense(pressing(sony_pad::buttons::cross)));
    poll();
    library->updatePad(0, [](FakePadLibrary::Pad& pad) { pad.connected = false; });
    poll();
    ids.release(0);
    library->updatePad(0, [](FakePadLibrary::Pad& pad) { pad.connected = true; });
    poll();

    EXPECT_EQ(received.events(),
        (Strings{"controllerConnected(0)", "buttonAChanged(true, 0)", "controllerDisconnected(0)",
            "controllerConnected(0)", "buttonAChanged(true, 0)"}));
}

TEST_F(SceGamepadBackendTest, aFailedQuerySkipsTheSlotForThatPollOnly)
{
    const struct {
        int FakePadLibrary::Pad::*result;
        bool unplugged; // an unplugging that the failed query hides
        const char* line;
    } cases[] = {
        {&FakePadLibrary::Pad::informationResult, true, "Failed to read controller information. Error code: -6"},
        {&FakePadLibrary::Pad::typeResult, true, "Failed to read controller type. Error code: -6"},
        {&FakePadLibrary::Pad::busResult, true, "Failed to read controller bus type. Error code: -6"},
        {&FakePadLibrary::Pad::stateResult, false, "Failed to read state. Error code: -6"},
    };
    start();
    library->setPad(0, dualSense());
    poll();
    received.clear();
    for (const auto& [result, unplugged, line] : cases) {
        library->updatePad(0, [result = result, unplugged = unplugged](FakePadLibrary::Pad& pad) {
            pad.*result = -6;
            pad.connected = !unplugged;
            pad.state.buttons = sony_pad::buttons::cross;
        });
        poll();
        EXPECT_EQ(countLines(log, line), 1);
        EXPECT_TRUE(received.events().empty()) << line;
        EXPECT_EQ(backend->connectedControllers(), QList<int>{0}) << line;
        library->updatePad(0, [result = result](FakePadLibrary::Pad& pad) {
            pad.*result = 0;
            pad.connected = true;
            pad.state.buttons = 0;
        });
        poll();
        EXPECT_TRUE(received.events().empty()) << line << ": the next reading compares with the last good one";
    }
}

TEST_F(SceGamepadBackendTest, pollingStartsOnlyOnceTheStartDelayHasPassedOnTheClock)
{
    library->setPad(0, dualSense());
    start(5500ms);
    ASSERT_TRUE(clock.waitForSleeperAtNow());
    EXPECT_EQ(clock.deadlines(), std::vector{ManualClock::start + 5500ms});

    clock.advance(5499ms);
    ASSERT_TRUE(clock.waitForSleeperAtNow());
    EXPECT_EQ(library->informationQueries(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.events().empty()) << "the connected DualSense waits for the delay";

    clock.advance(1ms);
    ASSERT_TRUE(library->waitForHeldPoll());
    poll();
    EXPECT_EQ(received.events(), Strings{"controllerConnected(0)"});
    EXPECT_EQ(countLines(log, "SceGamepadBackend reading thread started. Starting QTimer reading..."), 1);
}

TEST_F(SceGamepadBackendTest, destructionDuringTheStartDelayEndsOnceTheDelayHasPassed)
{
    start(5500ms);
    ASSERT_TRUE(clock.waitForSleeperAtNow());
    library->releasePolls();

    // Whether the delay ends before or after the backend asks its thread to quit, the thread
    // must end: a quit asked for before its event loop runs is kept.
    std::thread delayEnds([this] { clock.advance(5500ms); });
    backend.reset();
    delayEnds.join();

    EXPECT_TRUE(library->terminated());
    EXPECT_FALSE(clock.sleeping());
}

} // namespace
} // namespace zel::gamepad::internal
