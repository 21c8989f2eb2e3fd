/*
 * Drives a GamepadManager through factories that give it a real Qt backend over a fake device list
 * and, unless a test sets another, a scripted backend in the Sony backend's place. Both take their
 * ids from allocators the manager hands them, so an id held by one is not available to the other.
 * Tests change the device list or emit signals on a backend, then compare what the manager
 * announces as a list of texts. The signal log has to be attached between the manager's
 * construction and initialize(), so that an announcement made during the start is not missed. Two
 * tests put the real Sony backend over a fake pad library instead.
 */
#include "zel/gamepad/GamepadManager.h"

#include "GamepadTestSupport.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/platform/FakePadLibrary.h"
#include "zel/gamepad/internals/QtGamepadBackend.h"
#include "zel/gamepad/internals/SceGamepadBackend.h"
#include "zel/threads/UiThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zel::gamepad {
namespace {

using namespace std::chrono_literals;
using namespace gamepad::test_support;
using internal::QtGamepadBackend;
using platform::sony_pad::FakePadLibrary;
using zel::test_support::processEventsUntil;
using Delay = fundamentals::Optional<std::chrono::milliseconds>;
using Strings = std::vector<std::string>;

// A backend whose controllers the test connects and whose signals it emits.
class ScriptedBackend : public IGamepadBackend {
public:
    using IGamepadBackend::IGamepadBackend;

    // Asks the manager for an id as a real backend does. When none is free, nothing is listed or
    // emitted and the result is empty. The id is listed before the signal goes out, because a
    // handler may ask for connectedControllers() at once.
    fundamentals::Optional<int> connectPad()
    {
        fundamentals::Optional<int> id = m_controllerIdAllocator();
        if (id.hasValue()) {
            m_ids.append(id.value());
            emit controllerConnected(id.value());
        }
        return id;
    }

    [[nodiscard]] QList<int> connectedControllers() const override { return m_ids; }

private:
    QList<int> m_ids;
};

class GamepadManagerTest : public ::testing::Test {
protected:
    // The lambdas read the fixture's members when the manager calls them, so a test can still
    // change qtDevices or makeSceBackend until initialize().
    GamepadBackendFactories factories()
    {
        return GamepadBackendFactories{
            [this](ControllerIdAllocator allocator) {
                auto backend
                    = std::make_unique<QtGamepadBackend>(std::move(allocator), qtDevices, clock.skippingClock());
                // Kept as a plain pointer, since ownership goes to the manager. It stays null if
                // the constructor throws, and dangles once the manager is gone.
                qtBackend = backend.get();
                return backend;
            },
            [this](ControllerIdAllocator allocator, Delay startDelay) -> std::unique_ptr<IGamepadBackend> {
                // Recorded before the choice of backend, so the delay is known for scripted and
                // real backends alike.
                sceDelays.push_back(startDelay);
                if (makeSceBackend) {
                    return makeSceBackend(std::move(allocator), std::move(startDelay));
                }
                auto backend = std::make_unique<ScriptedBackend>(std::move(allocator));
                // Stays null when makeSceBackend is set. Tests that use the scripted pad therefore
                // check the pointer after initialize().
                sony = backend.get();
                return backend;
            },
        };
    }

    void initialize()
    {
        manager = std::make_unique<GamepadManager>(factories());
        received.attach(manager.get());
        manager->initialize();
    }

    // One notification for one pad, because the Qt backend tracks a single new pad at each
    // notification.
    void plugQtPad(int deviceId)
    {
        devices.plug(deviceId);
        devices.notify();
    }

    zel::test_support::LogCapture log{logging::defaultLoggerName()};
    FakeGamepadDeviceList devices;
    // A pointer, so that a test can swap in another list, or null to make the Qt backend's
    // constructor throw.
    internal::GamepadDeviceList* qtDevices = &devices;
    ManualClock clock;
    std::function<std::unique_ptr<IGamepadBackend>(ControllerIdAllocator, Delay)> makeSceBackend;
    // Gets one entry for each call of the Sony factory, so its size also tells how often that
    // backend was built.
    std::vector<Delay> sceDelays;
    QtGamepadBackend* qtBackend = nullptr;
    ScriptedBackend* sony = nullptr;
    SignalLog received;
    // Declared last and so destroyed first, while the device list, the clock and the signal log
    // that it uses still exist.
    std::unique_ptr<GamepadManager> manager;
};

TEST_F(GamepadManagerTest, beforeInitializeThereAreNoBackendsAndNoControllers)
{
    GamepadManager idle(factories());
    EXPECT_TRUE(idle.connectedControllers().isEmpty());
    EXPECT_EQ(idle.parent(), nullptr);
    // No recorded delay means that the constructor alone did not call the Sony factory.
    EXPECT_TRUE(sceDelays.empty());
}

TEST_F(GamepadManagerTest, aFreedIdIsHandedOutBeforeAnyHigherOne)
{
    for (const int deviceId : {1, 2, 3}) {
        devices.plug(deviceId);
    }
    initialize();
    // Pads present at start are listed but not announced until the next change.
    EXPECT_EQ(manager->connectedControllers(), (QList<int>{0, 1, 2}));
    EXPECT_TRUE(received.events().empty());

    // Pads 1, 2 and 3 hold ids 0, 1 and 2. Unplugging pad 1 frees id 0, which pad 4 takes, and pad
    // 5 then gets 3. The list keeps the order of connection, so the reused 0 stands behind 1 and
    // 2.
    devices.unplug(1);
    devices.notify();
    plugQtPad(4);
    plugQtPad(5);

    EXPECT_EQ(received.events(),
        (Strings{"connectedControllersChanged([1, 2])", "connectedControllersChanged([1, 2, 0])",
            "connectedControllersChanged([1, 2, 0, 3])"}));
    EXPECT_EQ(countLines(log, "IGamepadBackend controller disconnected."), 1);
    EXPECT_EQ(countLines(log, "IGamepadBackend controller connected."), 2);
}

TEST_F(GamepadManagerTest, aFifthControllerGetsNoIdUntilOneIsFreed)
{
    for (const int deviceId : {1, 2, 3, 4}) {
        devices.plug(deviceId);
    }
    initialize();
    ASSERT_NE(sony, nullptr);
    // The four Qt pads hold ids 0 to 3, so the other backend is refused as well: the limit is for
    // both together.
    EXPECT_FALSE(sony->connectPad().hasValue());

    devices.unplug(3);
    devices.notify();
    // Device 3 was the third pad and held id 2, so that is the one freed. It is listed last
    // because the Sony backend's ids follow the Qt backend's.
    EXPECT_EQ(sony->connectPad().value(), 2);

    EXPECT_EQ(received.events(),
        (Strings{"connectedControllersChanged([0, 1, 3])", "connectedControllersChanged([0, 1, 3, 2])"}));
}

TEST_F(GamepadManagerTest, theQtBackendsIdsAreListedBeforeTheSonyBackendsWhateverTheOrderOfConnection)
{
    initialize();
    ASSERT_NE(sony, nullptr);
    EXPECT_EQ(sony->connectPad().value(), 0);
    // Id 0 is taken by the Sony pad, so this pad gets 1, yet it is listed first.
    plugQtPad(7);

    EXPECT_EQ(manager->connectedControllers(), (QList<int>{1, 0}));
    EXPECT_EQ(received.events(), (Strings{"connectedControllersChanged([0])", "connectedControllersChanged([1, 0])"}));
}

TEST_F(GamepadManagerTest, inputIsRelayedUnchangedExceptSelectGuideAndCenter)
{
    initialize();
    ASSERT_NE(sony, nullptr);
    ASSERT_TRUE(sony->connectPad().hasValue());
    plugQtPad(9);
    // Drops the two connection announcements, so that the comparison below holds input alone.
    received.clear();

    emit sony->axisLSXChanged(-0.5, 0);
    emit sony->axisLSYChanged(0.5, 0);
    emit sony->axisLTChanged(0.25, 0);
    emit sony->axisRSXChanged(1, 0);
    emit sony->axisRSYChanged(-1, 0);
    emit sony->axisRTChanged(0.75, 0);
    emit sony->buttonAChanged(true, 0);
    emit sony->buttonBChanged(true, 0);
    emit sony->buttonLBChanged(true, 0);
    emit sony->buttonLSChanged(true, 0);
    emit sony->buttonRBChanged(true, 0);
    emit sony->buttonRSChanged(true, 0);
    // Emitted like the others but absent from the expected list, as are guide and center further
    // down.
    emit sony->buttonSelectChanged(true, 0);
    emit sony->buttonStartChanged(true, 0);
    emit sony->buttonXChanged(false, 0);
    emit sony->buttonYChanged(true, 0);
    emit sony->buttonGuideChanged(true, 0);
    emit sony->buttonCenterChanged(true, 0);
    emit sony->dpadDownChanged(true, 0);
    emit sony->dpadLeftChanged(true, 0);
    emit sony->dpadRightChanged(true, 0);
    emit sony->dpadUpChanged(true, 0);
    // The fake list knows the object only while the backend keeps it, hence the null check before
    // emitting on it.
    FakeGamepadDevice* qtPad = devices.device(9);
    ASSERT_NE(qtPad, nullptr);
    emit qtPad->buttonSelectChanged(true);
    emit qtPad->buttonGuideChanged(true);
    emit qtPad->buttonCenterChanged(true);
    // This one does arrive, with id 1. It shows that the Qt pad is connected through, so the
    // absence of the three signals before it means they were held back.
    emit qtPad->buttonR2Changed(0.5);

    EXPECT_EQ(received.events(),
        (Strings{"axisLSXChanged(-0.5, 0)", "axisLSYChanged(0.5, 0)", "axisLTChanged(0.25, 0)", "axisRSXChanged(1, 0)",
            "axisRSYChanged(-1, 0)", "axisRTChanged(0.75, 0)", "buttonAChanged(true, 0)", "buttonBChanged(true, 0)",
            "buttonLBChanged(true, 0)", "buttonLSChanged(true, 0)", "buttonRBChanged(true, 0)",
            "buttonRSChanged(true, 0)", "buttonStartChanged(true, 0)", "buttonXChanged(false, 0)",
            "buttonYChanged(true, 0)", "dpadDownChanged(true, 0)", "dpadLeftChanged(true, 0)",
            "dpadRightChanged(true, 0)", "dpadUpChanged(true, 0)", "axisRTChanged(0.5, 1)"}));
}

TEST_F(GamepadManagerTest, withBothBackendsFailingInitializeReturnsAndNothingIsListed)
{
    // The null list makes the Qt backend's constructor throw, and the library's result of -4 does
    // the same for the Sony backend. Both errors must end as log lines inside initialize().
    qtDevices = nullptr;
    auto library = std::make_shared<FakePadLibrary>();
    library->setInitialiseResult(-4);
    makeSceBackend = [&](ControllerIdAllocator allocator, Delay startDelay) -> std::unique_ptr<IGamepadBackend> {
        return std::make_unique<internal::SceGamepadBackend>(
            std::move(allocator), std::move(startDelay), library, clock.waitingClock());
    };

    ASSERT_NO_THROW(initialize());

    EXPECT_TRUE(manager->connectedControllers().isEmpty());
    EXPECT_TRUE(received.events().empty());
    const Strings lines = logLines(log);
    EXPECT_EQ(countLines(log, "Failed to initialize QtGamepadBackend: GamepadManager initialization failed."), 1);
    EXPECT_EQ(countLines(log,
                  "Failed to initialize SceGamepadBackend: Failed to initialize the libScePad library. Error code: -4"),
        1);
}

TEST_F(GamepadManagerTest, theSonyBackendWaitsOnlyWhenTheQtBackendFoundPads)
{
    // A pad found by the Qt backend leads to a delay of 5500 ms. With five pads only four get ids,
    // but the delay is the same. In the last row two pads are present, but the failed backend
    // cannot report them, so there is no delay.
    const struct {
        int padsAtStart;
        bool qtFails;
        Delay expected;
    } cases[] = {
        {0, false, {}},
        {1, false, Delay{5500ms}},
        {5, false, Delay{5500ms}}, // refused pads count too
        {2, true, {}},
    };
    for (const auto& [padsAtStart, qtFails, expected] : cases) {
        FakeGamepadDeviceList present;
        for (int deviceId = 0; deviceId < padsAtStart; ++deviceId) {
            present.plug(deviceId);
        }
        qtDevices = qtFails ? nullptr : &present;
        // The vector lives as long as the fixture, so without this the first entry would belong to
        // an earlier case.
        sceDelays.clear();
        initialize();
        ASSERT_EQ(sceDelays.size(), 1U);
        EXPECT_EQ(sceDelays[0], expected) << padsAtStart << " pads, Qt backend failing: " << qtFails;
        // The manager has to go before the end of this pass, because its Qt backend works on the
        // local device list, which is destroyed there.
        manager.reset();
    }
}

TEST_F(GamepadManagerTest, theSonyBackendsThreadReachesTheManagerQueuedOnTheMainThread)
{
    auto library = std::make_shared<FakePadLibrary>();
    // Set before initialize(), so that polling stops at a point where the test can put the pad in
    // place.
    library->holdPolls();
    makeSceBackend = [&](ControllerIdAllocator allocator, Delay startDelay) -> std::unique_ptr<IGamepadBackend> {
        return std::make_unique<internal::SceGamepadBackend>(
            std::move(allocator), std::move(startDelay), library, clock.waitingClock());
    };
    initialize();
    ASSERT_TRUE(library->waitForHeldPoll());
    FakePadLibrary::Pad pad;
    pad.connected = true;
    pad.leftStickDeadZone = 13;
    pad.rightStickDeadZone = 13;
    // Two buttons are down in the first state seen: cross arrives as button A and options as
    // Start.
    pad.state.buttons = platform::sony_pad::buttons::cross | platform::sony_pad::buttons::options;
    library->setPad(0, pad);
    ASSERT_TRUE(library->runPolls());

    // Signals from the polling thread wait in the main thread's event queue, so nothing reaches
    // the log until events are processed. Three are expected: the connection and two buttons.
    ASSERT_TRUE(processEventsUntil([this] { return received.events().size() >= 3; }));
    EXPECT_EQ(received.events(),
        (Strings{"connectedControllersChanged([0])", "buttonAChanged(true, 0)", "buttonStartChanged(true, 0)"}));
    EXPECT_EQ(manager->connectedControllers(), QList<int>{0});

    // The hold is lifted before the manager goes, so that the polling thread can run to its end.
    library->releasePolls();
    manager.reset();
    // The test's own shared pointer keeps the library alive after the backend, so it can still be
    // asked.
    EXPECT_TRUE(library->terminated());
}

TEST_F(GamepadManagerTest, destructionRemovesTheBackendsInOrderAndAnnouncesNothing)
{
    devices.plug(1);
    initialize();
    ASSERT_TRUE(sony->connectPad().hasValue());
    std::vector<std::string> destroyed;
    // QObject emits destroyed from its destructor, so the order of the entries is the order of
    // destruction.
    QObject::connect(qtBackend, &QObject::destroyed, [&destroyed] { destroyed.emplace_back("Qt"); });
    QObject::connect(sony, &QObject::destroyed, [&destroyed] { destroyed.emplace_back("Sony"); });
    received.clear();

    manager.reset();

    EXPECT_EQ(destroyed, (Strings{"Qt", "Sony"}));
    EXPECT_TRUE(received.events().empty());
}

TEST_F(GamepadManagerTest, aSecondInitializeBuildsNothingMore)
{
    initialize();
    // Called on the manager itself, because the fixture's initialize() would build a new manager.
    manager->initialize();

    EXPECT_EQ(sceDelays.size(), 1U);
    EXPECT_EQ(countLines(log, "The gamepad manager is already initialized."), 1);
}

TEST_F(GamepadManagerTest, aCallOffTheUiThreadStopsACheckedBuild)
{
    if (!threads::uiThreadChecksEnabled()) {
        GTEST_SKIP() << "release builds do not check the thread";
    }
    // This style starts the test binary anew for the child instead of going on from a bare fork,
    // which can hang when other threads hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zel::test_support::ChildWatchdog watchdog("the death test's child");
    // The watch has to begin before EXPECT_DEATH starts the child.
    watchdog.watchNewChildren();
    // The statement runs in the child, which records its own main thread as the UI thread and then
    // calls from a second one. The test passes only if the process dies with a matching message.
    EXPECT_DEATH(
        {
            threads::recordUiThread();
            GamepadManager idle(factories());
            std::thread([&idle] { (void)idle.connectedControllers(); }).join();
        },
        "GamepadManager::connectedControllers\\(.*\\).* may only be called on the UI thread");
}

} // namespace
} // namespace zel::gamepad
