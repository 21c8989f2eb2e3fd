/*
 * Checks the object that stands between the launcher page and the gamepad code. Connected
 * controller lists and input signals travel towards the page, while name changes and Steam mode
 * requests travel from the page as signals. The first fixture drives the context directly; the
 * second derives from it and wires a real manager to the context, so that signals emitted on the
 * manager must come out of the context. Properties and signals are also inspected through the
 * meta-object, since the page depends on their names and declaration order.
 */
#include "zel/launcher_frontend/external/launcher_frontend/GamepadContext.h"

#include "zel/gamepad/GamepadManager.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using fundamentals::Optional;

// The capture is declared before the context, so it already listens while the context is built.
// The window owns the context as its QObject parent and deletes it.
class GamepadContextTest : public ::testing::Test {
protected:
    // Counts whole lines that are equal to the given text, so other log lines do not disturb a
    // test that uses it.
    [[nodiscard]] long countLogLine(const std::string& line) const
    {
        const std::vector<std::string> lines = test_support::logLines(capture);
        return std::count(lines.begin(), lines.end(), line);
    }

    test_support::DefaultLoggerCapture capture;
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    GamepadContext* context = new GamepadContext(toVariantList({1, 3}), window.get());
};

// The list passed to the constructor must be readable at once, before any report arrives. The
// context registers itself as the object and names no init method.
TEST_F(GamepadContextTest, registersAsGamepadWithTheStartingListAsReadOnlyProperty)
{
    const frontend_contexts::ContextRegistration registration = context->registration();
    EXPECT_EQ(registration.name, "gamepad");
    EXPECT_EQ(registration.object, context);
    EXPECT_FALSE(registration.initMethod.hasValue());

    const QMetaProperty property
        = context->metaObject()->property(context->metaObject()->indexOfProperty("connectedControllers"));
    EXPECT_FALSE(property.isWritable());
    // Bindings on the page refresh through this notify signal, so the property must stay tied to
    // it.
    EXPECT_EQ(property.notifySignal().name(), "connectedControllersChanged");
    const QVariantList ids = property.read(context).toList();
    ASSERT_EQ(ids.size(), 2);
    // The ids must reach the page as numbers, not as text that merely converts to 1.
    EXPECT_EQ(ids[0].userType(), QMetaType::Int);
    EXPECT_EQ(ids[0].toInt(), 1);
    EXPECT_EQ(ids[1].toInt(), 3);
}

// A repeated report is published again, and an empty list is published like any other. The ids
// keep the order reported, 2 before 0; they are not sorted.
TEST_F(GamepadContextTest, everyListReportIsPublishedInOrderAndLogged)
{
    QSignalSpy published(context, &GamepadContext::connectedControllersChanged);
    context->handleConnectedControllersChanged({2, 0});
    context->handleConnectedControllersChanged({2, 0});
    context->handleConnectedControllersChanged({});

    ASSERT_EQ(published.size(), 3);
    const QVariantList expected{QVariant(2), QVariant(0)};
    EXPECT_EQ(published[0][0].toList(), expected);
    EXPECT_EQ(published[1][0].toList(), expected);
    EXPECT_TRUE(published[2][0].toList().isEmpty());
    EXPECT_TRUE(context->connectedControllers().isEmpty());
    // The ids are joined with a comma and a space between the quotes, so an empty list leaves
    // nothing between them.
    EXPECT_EQ(countLogLine("GamepadContext connected controllers changed: '2, 0'."), 2);
    EXPECT_EQ(countLogLine("GamepadContext connected controllers changed: ''."), 1);
}

// A null variant, a null string and an empty string all mean that no name is requested. Other
// values are taken as their text, so the number 7 becomes "7".
TEST_F(GamepadContextTest, gamepadNameRequestsNoNameForNullOrEmptyAndTheTextOtherwise)
{
    struct Case {
        QVariant name;
        Optional<QString> requested;
    };
    const std::vector<Case> cases{
        {QVariant(), {}},
        {QVariant(QString()), {}},
        {QVariant(QStringLiteral("")), {}},
        {QVariant(QStringLiteral("DualSense")), QStringLiteral("DualSense")},
        {QVariant(7), QStringLiteral("7")},
    };
    for (const Case& testCase : cases) {
        std::vector<Optional<QString>> requests;
        // The lambda writes to a list that ends with this loop round. The connection must
        // therefore be cut before the next round, or the next call would write to a destroyed
        // vector and also be counted twice.
        const QMetaObject::Connection connection
            = QObject::connect(context, &GamepadContext::gamepadNameChangeRequested,
                [&requests](const Optional<QString>& name) { requests.push_back(name); });
        context->gamepadNameChanged(testCase.name);
        QObject::disconnect(connection);
        // A request without a name is still a request: the signal is sent once in each case and
        // carries an empty optional.
        ASSERT_EQ(requests.size(), 1U) << testCase.name.toString().toStdString();
        EXPECT_EQ(requests[0], testCase.requested) << testCase.name.toString().toStdString();
    }
}

// Each call yields one signal, repeated calls included: one enable and two disables are counted as
// such. These calls leave the log empty.
TEST_F(GamepadContextTest, steamModeRequestsBecomeTheirSignalsWithoutLogLines)
{
    QSignalSpy enable(context, &GamepadContext::enableSteamGameLauncherModeRequested);
    QSignalSpy disable(context, &GamepadContext::disableSteamGameLauncherModeRequested);
    context->enableSteamGameLauncherMode();
    context->disableSteamGameLauncherMode();
    context->disableSteamGameLauncherMode();
    EXPECT_EQ(enable.size(), 1);
    EXPECT_EQ(disable.size(), 2);
    EXPECT_TRUE(capture.texts().empty());
}

// Compares the full list of signals with the order in which the class declares them. Adding,
// removing, renaming or moving a signal must be matched here.
TEST_F(GamepadContextTest, signalsAreDeclaredInThePagesOrder)
{
    const std::vector<std::string> expected{"axisLSXChanged", "axisLSYChanged", "axisLTChanged", "axisRSXChanged",
        "axisRSYChanged", "axisRTChanged", "buttonAChanged", "buttonBChanged", "buttonLBChanged", "buttonLSChanged",
        "buttonRBChanged", "buttonRSChanged", "buttonSelectChanged", "buttonStartChanged", "buttonGuideChanged",
        "buttonCenterChanged", "buttonXChanged", "buttonYChanged", "dpadDownChanged", "dpadLeftChanged",
        "dpadRightChanged", "dpadUpChanged", "settingSteamGameLauncherModeSucceeded",
        "settingSteamGameLauncherModeFailed", "connectedControllersChanged", "enableSteamGameLauncherModeRequested",
        "disableSteamGameLauncherModeRequested", "gamepadNameChangeRequested"};
    std::vector<std::string> signalNames;
    const QMetaObject* meta = context->metaObject();
    // Starting at methodOffset leaves out what QObject itself brings, such as destroyed. The
    // class's slots and invokable methods are in the same range and are filtered out by type.
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        if (meta->method(index).methodType() == QMetaMethod::Signal) {
            signalNames.push_back(meta->method(index).name().toStdString());
        }
    }
    EXPECT_EQ(signalNames, expected);
}

// The manager's input signals reach the page under the same name, with value and id unchanged.
class GamepadManagerRelayTest : public GamepadContextTest {
protected:
    // The base fixture is built first, so the context exists when it is wired up here. The manager
    // is destroyed before the window and its context; Qt drops the connections when either end
    // goes away.
    GamepadManagerRelayTest() { connectGamepadManager(manager, *context); }

    // Never initialised: the test emits the manager's signals itself.
    gamepad::GamepadManager manager{gamepad::GamepadBackendFactories{}};
};

// Emits each of the 22 input signals on the manager once and looks at all 22 spies after each
// emission. A swapped pair, such as left and right on the dpad, shows up as one spy left empty and
// another filled.
TEST_F(GamepadManagerRelayTest, eachInputSignalReachesTheContextSignalOfTheSameNameOnly)
{
    // The axes carry a double and the buttons a bool, so they are kept apart. Below, the axes are
    // put first in the joint list, and an index under 6 is therefore an axis.
    const std::vector<const char*> axes{
        "axisLSXChanged", "axisLSYChanged", "axisLTChanged", "axisRSXChanged", "axisRSYChanged", "axisRTChanged"};
    const std::vector<const char*> buttons{"buttonAChanged", "buttonBChanged", "buttonLBChanged", "buttonLSChanged",
        "buttonRBChanged", "buttonRSChanged", "buttonSelectChanged", "buttonStartChanged", "buttonGuideChanged",
        "buttonCenterChanged", "buttonXChanged", "buttonYChanged", "dpadDownChanged", "dpadLeftChanged",
        "dpadRightChanged", "dpadUpChanged"};

    std::vector<std::unique_ptr<QSignalSpy>> spies;
    std::vector<std::string> names;
    for (const char* name : axes) {
        // The leading 2 is what Qt's SIGNAL macro puts before a signature. It is added by hand
        // because the names are only known at run time. The signature has to be in normalised
        // form, without spaces.
        spies.push_back(std::make_unique<QSignalSpy>(context, ("2" + std::string(name) + "(double,int)").c_str()));
        names.emplace_back(name);
    }
    for (const char* name : buttons) {
        spies.push_back(std::make_unique<QSignalSpy>(context, ("2" + std::string(name) + "(bool,int)").c_str()));
        names.emplace_back(name);
    }
    // Six axes and sixteen buttons.
    ASSERT_EQ(spies.size(), 22U);

    for (std::size_t emitted = 0; emitted < names.size(); ++emitted) {
        const bool isAxis = emitted < axes.size();
        // Runs through the ids 0 to 3, so the id differs from one signal to the next. The seventh
        // signal, buttonAChanged at index 6, goes out with id 2.
        const int controllerId = static_cast<int>(emitted % 4);
        // Signals can be invoked by name like other meta-methods. Sender and caller share a
        // thread, so the call is direct and the spies are filled when it returns. It gives false
        // if no method has this name and these argument types.
        const bool invoked = isAxis
            ? QMetaObject::invokeMethod(&manager, names[emitted].c_str(), Q_ARG(double, 0.5), Q_ARG(int, controllerId))
            : QMetaObject::invokeMethod(&manager, names[emitted].c_str(), Q_ARG(bool, true), Q_ARG(int, controllerId));
        ASSERT_TRUE(invoked) << names[emitted];
        for (std::size_t index = 0; index < spies.size(); ++index) {
            QSignalSpy& spy = *spies[index];
            if (index != emitted) {
                EXPECT_TRUE(spy.isEmpty()) << names[emitted] << " reached " << names[index];
                continue;
            }
            ASSERT_EQ(spy.size(), 1) << names[emitted];
            if (isAxis) {
                EXPECT_EQ(spy[0][0].toDouble(), 0.5) << names[emitted];
            } else {
                EXPECT_EQ(spy[0][0].toBool(), true) << names[emitted];
            }
            EXPECT_EQ(spy[0][1].toInt(), controllerId) << names[emitted];
            // Emptied so that this spy can serve as one that must stay silent in the following
            // rounds.
            spy.clear();
        }
    }
}

// A list emitted by the manager is both announced and stored, so a page that reads the property
// later sees the same ids as one that listened.
TEST_F(GamepadManagerRelayTest, theManagersListChangesArePublished)
{
    QSignalSpy published(context, &GamepadContext::connectedControllersChanged);
    emit manager.connectedControllersChanged({0, 2});
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0][0].toList(), (QVariantList{QVariant(0), QVariant(2)}));
    EXPECT_EQ(context->connectedControllers(), (QVariantList{QVariant(0), QVariant(2)}));
}

} // namespace
} // namespace zel::launcher_frontend
