/*
 * Runs the Qt backend over a scripted device list, with an id pool in place of the manager's
 * allocator and a clock that skips its waits. A test changes the list and then calls notify(); the
 * backend compares the list with the pads it tracks, takes up or drops one, and emits signals that
 * the log records as texts. Pads found by detectGamepads() are listed without a signal, while
 * those found through a notification are announced. Input signals of a pad are passed on under its
 * controller id, not its device id. The last test uses the Qt module's own list.
 */
#include "zel/gamepad/internals/QtGamepadBackend.h"

#include "GamepadTestSupport.h"
#include "tests/support/common/CapturingChannel.h"
#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::gamepad::internal {
namespace {

using namespace std::chrono_literals;
using namespace gamepad::test_support;
using Strings = std::vector<std::string>;

class QtGamepadBackendTest : public ::testing::Test {
protected:
    void build()
    {
        // The backend keeps using the pool and the list, which therefore have to outlive it.
        backend = std::make_unique<QtGamepadBackend>(ids.allocator(), &devices, clock.skippingClock());
        // Attached only once the object exists, so signals emitted during construction would not
        // be recorded.
        received.attach(backend.get());
    }

    // Plugs the devices one notification each, as the module reports them.
    void plugOneByOne(std::initializer_list<int> deviceIds)
    {
        // A single notification after plugging several devices would track only one of them.
        for (const int deviceId : deviceIds) {
            devices.plug(deviceId);
            devices.notify();
        }
    }

    zel::test_support::LogCapture log{logging::defaultLoggerName()};
    FakeGamepadDeviceList devices;
    ManualClock clock;
    IdPool ids;
    SignalLog received;
    // Declared last and so destroyed first, before the pool, the clock and the device list it was
    // built on.
    std::unique_ptr<QtGamepadBackend> backend;
};

TEST_F(QtGamepadBackendTest, constructionWaitsHalfASecondThenLetsTheModuleDeliverItsEvents)
{
    bool delivered = false;
    // A timer of 0 ms fires only when events are processed. The test never does that itself, so
    // the flag shows that the constructor did.
    QTimer::singleShot(0, [&delivered] { delivered = true; });
    build();

    // The skipping clock records the end of the wait and jumps to it, so the half second is
    // checked without being spent.
    EXPECT_EQ(clock.deadlines(), std::vector{ManualClock::start + 500ms});
    EXPECT_TRUE(delivered);
    EXPECT_EQ(countLines(log, "QGamepadManager initialized. Detecting..."), 1);
    EXPECT_TRUE(backend->connectedControllers().isEmpty());
    EXPECT_EQ(backend->parent(), nullptr);
}

TEST_F(QtGamepadBackendTest, withoutTheModulesManagerConstructionFails)
{
    try {
        QtGamepadBackend failed(ids.allocator(), nullptr, clock.skippingClock());
        // Reached only if the constructor did not throw. An error of another type is not caught
        // here and fails the test too.
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "GamepadManager initialization failed.");
    }
}

TEST_F(QtGamepadBackendTest, detectionTracksPadsWhileIdsLastAndCountsThemAllWithoutAnnouncing)
{
    // Plugged without notify(), as pads that are present before the backend looks for them.
    for (const int deviceId : {11, 12, 13, 14, 15}) {
        devices.plug(deviceId);
    }
    build();

    // The count includes the fifth pad, which found no free id. The manager's delay for the Sony
    // backend depends on this: refused pads count as found.
    EXPECT_EQ(backend->detectGamepads(), 5);
    EXPECT_EQ(backend->connectedControllers(), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(backend->gamepads().size(), 4U);
    EXPECT_TRUE(received.events().empty());
    EXPECT_EQ(countLines(log, "Detected gamepad (devId: 11, id 0) name from gamepad manager: 'Pad 11'."), 1);
    EXPECT_EQ(countLines(log, "Reached Max number 4 of connected gamepads."), 1);
    EXPECT_EQ(countLines(log, "Detected 5 QGamepad controller(s)."), 1);
}

TEST_F(QtGamepadBackendTest, eachNotificationTracksOneNewPad)
{
    build();
    // Two new devices wait behind one notification. The first call tracks device 21 as id 0, the
    // second tracks 22 as id 1, and the third finds nothing new.
    devices.plug(21);
    devices.plug(22);
    devices.notify();
    EXPECT_EQ(received.events(), Strings{"controllerConnected(0)"});
    EXPECT_EQ(countLines(log, "Gamepad QControllers changed (connected)."), 1);

    devices.notify();
    devices.notify();
    EXPECT_EQ(received.events(), (Strings{"controllerConnected(0)", "controllerConnected(1)"}));
    EXPECT_EQ(countLines(log, "No new gamepad detected."), 1);
    EXPECT_EQ(countLines(log, "Detected gamepad (devId: 22, id 1) name from gamepad manager: 'Pad 22'."), 1);
}

TEST_F(QtGamepadBackendTest, unpluggingTheMiddlePadDisconnectsItsIdAndKeepsTheOthersInOrder)
{
    build();
    plugOneByOne({31, 32, 33});
    received.clear();

    // Device 32 holds id 1. Its removal leaves 0 and 2 as they are, since the remaining pads are
    // not renumbered.
    devices.unplug(32);
    devices.notify();

    EXPECT_EQ(received.events(), Strings{"controllerDisconnected(1)"});
    EXPECT_EQ(backend->connectedControllers(), (QList<int>{0, 2}));
    // The list's QPointer turns null when the object is deleted. The test processes no events
    // here, so a deletion put off to the event loop would fail.
    EXPECT_EQ(devices.device(32), nullptr) << "its pad object is deleted";
    EXPECT_EQ(countLines(log, "Gamepad QControllers changed (disconnected)."), 1);
}

TEST_F(QtGamepadBackendTest, fewerDevicesWithoutADisconnectedPadChangesNothing)
{
    build();
    plugOneByOne({41, 42});
    received.clear();

    // The list is now shorter than the set of tracked pads, but both pad objects still say they
    // are connected. The backend goes by the objects, so it finds none to drop.
    devices.dropFromList(41);
    devices.notify();

    EXPECT_EQ(countLines(log, "No gamepad disconnected."), 1);
    EXPECT_TRUE(received.events().empty());
    EXPECT_EQ(backend->connectedControllers(), (QList<int>{0, 1}));
}

TEST_F(QtGamepadBackendTest, aPadRefusedForWantOfAnIdIsTrackedAtALaterNotification)
{
    // Takes ids 0 to 3 from the shared pool, so that none is left for the backend.
    for (int id = 0; id < 4; ++id) {
        ASSERT_TRUE(ids.allocate().hasValue()); // held by the other backend
    }
    build();
    plugOneByOne({51});
    EXPECT_TRUE(backend->connectedControllers().isEmpty());
    EXPECT_EQ(countLines(log, "Reached Max number 4 of connected gamepads."), 1);

    ids.release(2);
    // The list has not changed, but device 51 is still in it and untracked, so this notification
    // tries it again.
    devices.notify();

    EXPECT_EQ(received.events(), Strings{"controllerConnected(2)"});
    ASSERT_NE(devices.device(51), nullptr);
    // The signal must carry the id given at the later notification, 2, and not the device id 51.
    emit devices.device(51)->buttonAChanged(true);
    EXPECT_EQ(received.events().back(), "buttonAChanged(true, 2)");
}

TEST_F(QtGamepadBackendTest, aPadSwappedBetweenTwoNotificationsTakesTheConnectPathAndTheStaleEntryStays)
{
    build();
    plugOneByOne({81, 82});
    // One pad goes and another comes before a single notification, so the list holds two devices,
    // as many as are tracked. That is not taken for a disconnect: device 83 is added as id 2, and
    // id 0 remains listed.
    devices.unplug(81);
    devices.plug(83);
    devices.notify();

    EXPECT_EQ(backend->connectedControllers(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(received.events().back(), "controllerConnected(2)");
}

TEST_F(QtGamepadBackendTest, everyPadSignalIsRelayedWithTheControllerIdAndLogged)
{
    build();
    // The second pad is the one tested. Its id 1 differs from the first pad's 0 and from its
    // device id 62, so a wrong number would show.
    plugOneByOne({61, 62});
    FakeGamepadDevice* pad = devices.device(62);
    ASSERT_NE(pad, nullptr);
    received.clear();

    // Each row gives a signal of the pad, the launcher's signal it becomes and the log line. Names
    // change on the way: L1 becomes LB, L3 becomes LS, and the analog L2 becomes the axis LT.
    // Whole numbers print without decimals, so 1.0 reads 1.
    const struct {
        std::function<void()> emitOnPad;
        const char* event;
        const char* line;
    } cases[] = {
        {[pad] { emit pad->axisLeftXChanged(-0.5); }, "axisLSXChanged(-0.5, 1)", "[Gamepad 1] Left Stick X: -0.5"},
        {[pad] { emit pad->axisLeftYChanged(0.25); }, "axisLSYChanged(0.25, 1)", "[Gamepad 1] Left Stick Y: 0.25"},
        {[pad] { emit pad->axisRightXChanged(1.0); }, "axisRSXChanged(1, 1)", "[Gamepad 1] Right Stick X: 1"},
        {[pad] { emit pad->axisRightYChanged(-1.0); }, "axisRSYChanged(-1, 1)", "[Gamepad 1] Right Stick Y: -1"},
        {[pad] { emit pad->buttonAChanged(true); }, "buttonAChanged(true, 1)", "[Gamepad 1] Button A: true"},
        {[pad] { emit pad->buttonBChanged(true); }, "buttonBChanged(true, 1)", "[Gamepad 1] Button B: true"},
        {[pad] { emit pad->buttonXChanged(false); }, "buttonXChanged(false, 1)", "[Gamepad 1] Button X: false"},
        {[pad] { emit pad->buttonYChanged(true); }, "buttonYChanged(true, 1)", "[Gamepad 1] Button Y: true"},
        {[pad] { emit pad->buttonL1Changed(true); }, "buttonLBChanged(true, 1)", "[Gamepad 1] Button LB: true"},
        {[pad] { emit pad->buttonR1Changed(true); }, "buttonRBChanged(true, 1)", "[Gamepad 1] Button RB: true"},
        {[pad] { emit pad->buttonL2Changed(0.75); }, "axisLTChanged(0.75, 1)", "[Gamepad 1] Left Trigger: 0.75"},
        {[pad] { emit pad->buttonR2Changed(0.5); }, "axisRTChanged(0.5, 1)", "[Gamepad 1] Right Trigger: 0.5"},
        {[pad] { emit pad->buttonL3Changed(true); }, "buttonLSChanged(true, 1)", "[Gamepad 1] Button LS: true"},
        {[pad] { emit pad->buttonR3Changed(true); }, "buttonRSChanged(true, 1)", "[Gamepad 1] Button RS: true"},
        {[pad] { emit pad->buttonSelectChanged(true); }, "buttonSelectChanged(true, 1)",
            "[Gamepad 1] Button Select: true"},
        {[pad] { emit pad->buttonStartChanged(true); }, "buttonStartChanged(true, 1)",
            "[Gamepad 1] Button Start: true"},
        {[pad] { emit pad->buttonGuideChanged(true); }, "buttonGuideChanged(true, 1)",
            "[Gamepad 1] Button Guide: true"},
        {[pad] { emit pad->buttonCenterChanged(true); }, "buttonCenterChanged(true, 1)",
            "[Gamepad 1] Button Center: true"},
        {[pad] { emit pad->buttonDownChanged(true); }, "dpadDownChanged(true, 1)", "[Gamepad 1] D-Pad Down: true"},
        {[pad] { emit pad->buttonLeftChanged(true); }, "dpadLeftChanged(true, 1)", "[Gamepad 1] D-Pad Left: true"},
        {[pad] { emit pad->buttonRightChanged(true); }, "dpadRightChanged(true, 1)", "[Gamepad 1] D-Pad Right: true"},
        {[pad] { emit pad->buttonUpChanged(true); }, "dpadUpChanged(true, 1)", "[Gamepad 1] D-Pad Up: true"},
    };
    for (const auto& [emitOnPad, event, line] : cases) {
        // Cleared for each row, so the comparison also fails if one input causes two signals.
        received.clear();
        emitOnPad();
        EXPECT_EQ(received.events(), Strings{event});
        // The log is not cleared between rows. The count of 1 holds because no two rows share a
        // line.
        EXPECT_EQ(countLines(log, line), 1) << line;
    }

    received.clear();
    // A change of name is logged but has no signal of its own to the outside.
    emit pad->nameChanged(QStringLiteral("Wireless pad"));
    EXPECT_TRUE(received.events().empty());
    EXPECT_EQ(countLines(log, "[Gamepad 1] name changed: 'Wireless pad'."), 1);
}

TEST_F(QtGamepadBackendTest, destructionDeletesThePadsAndAnnouncesNothing)
{
    build();
    plugOneByOne({71, 72});
    // Removes the two connection events, so anything found later comes from the destruction.
    received.clear();

    backend.reset();

    // The fake list outlives the backend, and its null pointers show that the pad objects were
    // deleted with it.
    EXPECT_EQ(devices.device(71), nullptr);
    EXPECT_EQ(devices.device(72), nullptr);
    EXPECT_TRUE(received.events().empty());
}

TEST(QtGamepadModuleTest, theBackendRunsOverTheModulesOwnDeviceList)
{
    GamepadDeviceList* moduleDevices = qtGamepadDeviceList();
    ASSERT_NE(moduleDevices, nullptr);
    EXPECT_EQ(qtGamepadDeviceList(), moduleDevices) << "one list for the process";
    ManualClock clock;
    IdPool ids;
    // The skipping clock spares the test the real wait of half a second.
    QtGamepadBackend backend(ids.allocator(), moduleDevices, clock.skippingClock());

    // The number of pads on the machine is unknown, so the two counts are compared with each
    // other. They agree even with more than four pads, because refused ones are counted.
    EXPECT_EQ(backend.detectGamepads(), moduleDevices->connectedGamepads().size());
}

} // namespace
} // namespace zel::gamepad::internal
