/*
 * Feeds WindowDragger synthesized mouse events and checks which presses start a drag, what its
 * moves report, and how scaling or changed regions affect it. DraggerDriver calls the dragger's
 * handlers directly and collects the emitted pairs of start and mouse position in its list of
 * moves. Since states change only while posted events are handled, the driver settles the queue
 * before and after each input. The last test runs a DraggingState in a state machine of its own,
 * without a dragger.
 */
#include "zel/launcher_ui/internals/WindowDragger.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "zel/launcher_ui/internals/DraggingState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStateMachine>
#include <QtGui/QMouseEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zel::launcher_ui::internals {
namespace {

using Move = std::pair<QPoint, QPoint>;

// The state machine handles its events on later turns of the event loop; a few rounds of posted
// events let it finish everything queued.
void settle()
{
    // Handling one event may post the next, hence several rounds. Deferred deletions are asked for
    // by type because a plain sendPostedEvents leaves those requested at the current loop level in
    // the queue.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Feeds a dragger synthesized mouse events, as the page widget's signals would, and records the
// moves it reports. Input comes on a later turn of the event loop than a change of the regions,
// as the player's input does: a machine that is still starting drops what is posted to it.
class DraggerDriver {
public:
    DraggerDriver()
    {
        QObject::connect(&dragger, &WindowDragger::mouseMoveWhileDragging,
            [this](const QPoint& start, const QPoint& global) { moves.emplace_back(start, global); });
        settle();
    }

    void press(const QPoint& local, Qt::MouseButton button = Qt::LeftButton)
    {
        settle();
        // The widget is taken to have its top left corner at (500, 300) on the screen: a local
        // press at (100, 20) is (600, 320) globally. move() subtracts the same offset, so the two
        // must change together.
        QMouseEvent event(QEvent::MouseButtonPress, local, local + QPoint(500, 300), button, button, Qt::NoModifier);
        dragger.onMousePress(&event);
        settle();
    }
    void release(Qt::MouseButton button = Qt::LeftButton)
    {
        settle();
        // No button is given as still held, even when the right one is released in the middle of a
        // left drag; only the event's own button tells the two releases apart.
        QMouseEvent event(
            QEvent::MouseButtonRelease, QPoint(1, 1), QPoint(501, 301), button, Qt::NoButton, Qt::NoModifier);
        dragger.onMouseRelease(&event);
        settle();
    }
    void move(const QPoint& global, Qt::MouseButtons held = Qt::LeftButton)
    {
        settle();
        QMouseEvent event(QEvent::MouseMove, global - QPoint(500, 300), global, Qt::NoButton, held, Qt::NoModifier);
        dragger.onMouseMove(&event);
        settle();
    }
    // Whether a press at the point followed by a move drags; the drag, if any, is ended again.
    bool pressDrags(const QPoint& local, Qt::MouseButton button = Qt::LeftButton)
    {
        // Earlier entries would pass for a drag here. The list is emptied again at the end, so a
        // test that compares moves cannot mix in this helper before its comparison.
        moves.clear();
        press(local, button);
        move(QPoint(900, 700));
        const bool dragged = !moves.empty();
        // The left button is released whichever one was pressed, as that is the release that ends
        // a drag; otherwise the next probe would begin inside this one's drag.
        release();
        moves.clear();
        return dragged;
    }

    WindowDragger dragger{nullptr};
    std::vector<Move> moves;
};

TEST(WindowDragger, aLeftPressInADraggableRegionOutsideEveryNonDraggableOneStartsADrag)
{
    struct Case {
        QPoint local;
        Qt::MouseButton button;
        bool drags;
    };
    // A QRect(0, 0, 400, 40) covers x 0 to 399 and y 0 to 39, so (10, 39) drags and (10, 40) does
    // not. (399, 39) is inside it too, but the button over x 350 to 399 wins, which makes 349 the
    // last column that drags.
    const std::vector<Case> cases{
        {{10, 10}, Qt::LeftButton, true},
        {{0, 0}, Qt::LeftButton, true},
        {{10, 39}, Qt::LeftButton, true},
        {{399, 39}, Qt::LeftButton, false},
        {{400, 10}, Qt::LeftButton, false},
        {{10, 40}, Qt::LeftButton, false},
        {{10, 10}, Qt::RightButton, false},
        {{10, 10}, Qt::MiddleButton, false},
        // A button inside the title area.
        {{350, 0}, Qt::LeftButton, false},
        {{360, 20}, Qt::LeftButton, false},
        {{349, 20}, Qt::LeftButton, true},
        {{700, 20}, Qt::LeftButton, false},
    };
    DraggerDriver driver;
    driver.dragger.addDraggableRegion(QRect(0, 0, 400, 40));
    driver.dragger.addNonDraggableRegion(QRect(350, 0, 50, 40));
    // This region is added before the draggable one of the same extent, the reverse of the pair
    // above: the non-draggable one must win in either order, as the case at (700, 20) checks.
    driver.dragger.addNonDraggableRegion(QRect(600, 0, 200, 40));
    driver.dragger.addDraggableRegion(QRect(600, 0, 200, 40));
    for (const Case& c : cases) {
        EXPECT_EQ(driver.pressDrags(c.local, c.button), c.drags) << c.local.x() << "," << c.local.y();
    }
}

TEST(WindowDragger, withoutRegionsOrWithRegionsOfNoExtentNothingDrags)
{
    DraggerDriver driver;
    EXPECT_FALSE(driver.pressDrags({0, 0}));
    // A QRect's right edge is left + width - 1, so with width 0 at x = 10 it is 9, before the left
    // edge. The points probed lie on both sides of that inverted edge.
    driver.dragger.addDraggableRegion(QRect(10, 10, 0, 20));
    driver.dragger.addDraggableRegion(QRect(10, 10, 20, 0));
    for (const QPoint& point : {QPoint(10, 10), QPoint(10, 15), QPoint(15, 10), QPoint(9, 9)}) {
        EXPECT_FALSE(driver.pressDrags(point)) << point.x() << "," << point.y();
    }
}

TEST(WindowDragger, everyMoveOfADragReportsTheStartAndTheMouseUntilTheLeftRelease)
{
    DraggerDriver driver;
    driver.dragger.addDraggableRegion(QRect(0, 0, 1000, 60));
    // The left button counts as held here, but no press came before, so the move must not be taken
    // for a drag.
    driver.move({50, 50});
    EXPECT_TRUE(driver.moves.empty());

    driver.press({100, 20});
    driver.move({700, 320});
    driver.move({710, 330});
    driver.release(Qt::RightButton);
    driver.move({720, 340});
    driver.release(Qt::LeftButton);
    driver.move({730, 350});
    // The start stays in the local coordinates of the press while the second point is global. The
    // move to (720, 340) is there because a right release does not end the drag; (730, 350)
    // follows the left release and is missing.
    EXPECT_EQ(
        driver.moves, (std::vector<Move>{{{100, 20}, {700, 320}}, {{100, 20}, {710, 330}}, {{100, 20}, {720, 340}}}));
}

TEST(WindowDragger, regionsAreScaledByTheFactorAsAScalingTransformMapsThem)
{
    DraggerDriver driver;
    driver.dragger.addDraggableRegion(QRect(10, 10, 100, 20));
    // Unscaled until a factor comes.
    EXPECT_TRUE(driver.pressDrags({10, 10}));
    // The region is 100 wide from x = 10, so 109 is its last column and 110 the first outside.
    EXPECT_FALSE(driver.pressDrags({110, 10}));

    // The corner 10 * 1.25 = 12.5 rounds to 13, and the size 100 by 20 becomes 125 by 25, so the
    // last column is 13 + 125 - 1 = 137 and the last row 13 + 25 - 1 = 37. (10, 10), which dragged
    // before, now lies outside.
    driver.dragger.onWindowSizeChanged(QSize(1250, 1000), 1.25);
    struct Case {
        QPoint local;
        bool drags;
    };
    // 13, 13 to 137, 37 inclusive.
    const std::vector<Case> cases{{{13, 13}, true}, {{137, 37}, true}, {{12, 13}, false}, {{13, 12}, false},
        {{138, 37}, false}, {{137, 38}, false}, {{10, 10}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(driver.pressDrags(c.local), c.drags) << c.local.x() << "," << c.local.y();
    }
}

TEST(WindowDragger, anyChangeOfRegionsOrScaleEndsADragInProgress)
{
    // The added regions lie at y = 100, away from the press at (10, 10), and the factor leaves the
    // scale as it was. In these rows the start point stays draggable, so it is the change itself
    // that ends the drag.
    const std::vector<std::pair<const char*, std::function<void(WindowDragger&)>>> changes{
        {"draggable region", [](WindowDragger& d) { d.addDraggableRegion(QRect(0, 100, 10, 10)); }},
        {"non-draggable region", [](WindowDragger& d) { d.addNonDraggableRegion(QRect(0, 100, 10, 10)); }},
        {"same scale factor", [](WindowDragger& d) { d.onWindowSizeChanged(QSize(1000, 800), 1.0); }},
        {"clearing", [](WindowDragger& d) { d.clearAllRegions(); }},
    };
    for (const auto& [name, change] : changes) {
        DraggerDriver driver;
        driver.dragger.addDraggableRegion(QRect(0, 0, 400, 40));
        driver.press({10, 10});
        driver.move({600, 400});
        change(driver.dragger);
        // The left button is still held, but the drag does not resume without a new press. This
        // call settles first, which lets the rebuilt machine start before the move arrives.
        driver.move({610, 410});
        EXPECT_EQ(driver.moves, (std::vector<Move>{{{10, 10}, {600, 400}}})) << name;
        // The rebuilt machine starts idle and still drags by the regions it has.
        EXPECT_EQ(driver.pressDrags({10, 10}), std::string(name) != "clearing") << name;
    }
}

TEST(WindowDragger, aDragStartIsLoggedAndAnEntryByAnotherEventIsIgnoredWithADebugLine)
{
    test_support::DefaultLoggerCapture capture;
    DraggerDriver driver;
    driver.dragger.addDraggableRegion(QRect(0, 0, 400, 40));
    driver.press({12, 34});
    EXPECT_TRUE(capture.contains("Drag started: (12, 34)."));

    // Entered through a signal transition, whose event is no mouse event.
    QStateMachine machine;
    auto* idle = new QState(&machine);
    auto* dragging = new DraggingState(&machine);
    bool reported = false;
    QObject::connect(dragging, &DraggingState::mouseMoveWhileDragging, [&reported] { reported = true; });
    // The machine emits started once it has entered its initial state, so the transition fires
    // without any input. It carries a QEvent::StateMachineSignal, whose type is the 192 in the
    // expected line.
    idle->addTransition(&machine, &QStateMachine::started, dragging);
    machine.setInitialState(idle);
    machine.start();
    // start() only schedules the start; the states are entered while these events are handled.
    settle();
    EXPECT_TRUE(machine.configuration().contains(dragging));
    EXPECT_TRUE(capture.contains("Unknown event type for DraggingState::onEntry: 192."));
    EXPECT_FALSE(reported);
}

} // namespace
} // namespace zel::launcher_ui::internals
