/*
 * Passes gamepad events on to the page and the page's gamepad requests to the native side. Stick,
 * trigger, button and pad changes run straight from the manager's signals into the context's
 * signals of the same name, with no code in between. The list of connected controllers takes a
 * detour through a slot, because it is stored here and changed into a variant list. None of this
 * flows until connectGamepadManager has joined the two objects.
 */
#include "zel/launcher_frontend/external/launcher_frontend/GamepadContext.h"

#include "zel/gamepad/GamepadManager.h"
#include "zel/logging/Logging.h"

#include <QtCore/QStringList>

#include <utility>

namespace zel::launcher_frontend {

// The starting list is stored without a signal and holds until the first report from the manager
// replaces it.
GamepadContext::GamepadContext(QVariantList connectedControllers, QObject* parent)
    : FrontendContext(parent)
    , m_connectedControllers(std::move(connectedControllers))
{
}

frontend_contexts::ContextRegistration GamepadContext::registration()
{
    return {QStringLiteral("gamepad"), this, {}};
}

void GamepadContext::handleConnectedControllersChanged(const QList<int>& newValue)
{
    // Stored before the signal leaves, so the context already holds the new list when receivers
    // run. The whole list is replaced: after a report of 0 and 2, a report of 2 leaves just 2.
    m_connectedControllers = toVariantList(newValue);
    QStringList ids;
    for (const int id : newValue) {
        ids.append(QString::number(id));
    }
    logging::logDebug(
        "GamepadContext connected controllers changed: '{}'.", ids.join(QStringLiteral(", ")).toStdString());
    // The page gets every report, changed or not.
    emit connectedControllersChanged(m_connectedControllers);
}

void GamepadContext::enableSteamGameLauncherMode()
{
    emit enableSteamGameLauncherModeRequested();
}

void GamepadContext::disableSteamGameLauncherMode()
{
    emit disableSteamGameLauncherModeRequested();
}

// A call that asks for a name change, not a notice that one took place: it ends in a request
// signal and stores nothing here.
void GamepadContext::gamepadNameChanged(const QVariant& name)
{
    // Null, an empty text and a value that has no text form, such as a map, all end as an empty
    // optional, so the receiver has a single case for "no name". A number is turned into its
    // digits: 5 becomes "5".
    const QString text = name.isNull() ? QString() : name.toString();
    emit gamepadNameChangeRequested(
        text.isEmpty() ? fundamentals::Optional<QString>() : fundamentals::Optional<QString>(text));
}

// Wraps each id in a QVariant, keeping order and duplicates: 2, 0 stays 2, 0. An empty list gives
// an empty list.
QVariantList toVariantList(const QList<int>& controllerIds)
{
    QVariantList list;
    list.reserve(controllerIds.size());
    for (const int id : controllerIds) {
        list.append(id);
    }
    return list;
}

// Call it once for each pair of manager and context: Qt does not merge equal connections, so a
// second call would deliver each change twice. Qt drops the connections when either object is
// destroyed, so no matching disconnect is needed.
void connectGamepadManager(const gamepad::GamepadManager& manager, GamepadContext& context)
{
    using gamepad::GamepadManager;
    const GamepadManager* source = &manager;
    GamepadContext* target = &context;
    // Joins signal to signal, so the arguments pass through unchanged. Both ends are member
    // pointers, which lets the compiler reject a pair whose argument types do not fit. A new
    // button or axis needs its own line here to reach the page.
    QObject::connect(source, &GamepadManager::axisLSXChanged, target, &GamepadContext::axisLSXChanged);
    QObject::connect(source, &GamepadManager::axisLSYChanged, target, &GamepadContext::axisLSYChanged);
    QObject::connect(source, &GamepadManager::axisLTChanged, target, &GamepadContext::axisLTChanged);
    QObject::connect(source, &GamepadManager::axisRSXChanged, target, &GamepadContext::axisRSXChanged);
    QObject::connect(source, &GamepadManager::axisRSYChanged, target, &GamepadContext::axisRSYChanged);
    QObject::connect(source, &GamepadManager::axisRTChanged, target, &GamepadContext::axisRTChanged);
    QObject::connect(source, &GamepadManager::buttonAChanged, target, &GamepadContext::buttonAChanged);
    QObject::connect(source, &GamepadManager::buttonBChanged, target, &GamepadContext::buttonBChanged);
    QObject::connect(source, &GamepadManager::buttonLBChanged, target, &GamepadContext::buttonLBChanged);
    QObject::connect(source, &GamepadManager::buttonLSChanged, target, &GamepadContext::buttonLSChanged);
    QObject::connect(source, &GamepadManager::buttonRBChanged, target, &GamepadContext::buttonRBChanged);
    QObject::connect(source, &GamepadManager::buttonRSChanged, target, &GamepadContext::buttonRSChanged);
    QObject::connect(source, &GamepadManager::buttonSelectChanged, target, &GamepadContext::buttonSelectChanged);
    QObject::connect(source, &GamepadManager::buttonStartChanged, target, &GamepadContext::buttonStartChanged);
    QObject::connect(source, &GamepadManager::buttonGuideChanged, target, &GamepadContext::buttonGuideChanged);
    QObject::connect(source, &GamepadManager::buttonCenterChanged, target, &GamepadContext::buttonCenterChanged);
    QObject::connect(source, &GamepadManager::buttonXChanged, target, &GamepadContext::buttonXChanged);
    QObject::connect(source, &GamepadManager::buttonYChanged, target, &GamepadContext::buttonYChanged);
    QObject::connect(source, &GamepadManager::dpadDownChanged, target, &GamepadContext::dpadDownChanged);
    QObject::connect(source, &GamepadManager::dpadLeftChanged, target, &GamepadContext::dpadLeftChanged);
    QObject::connect(source, &GamepadManager::dpadRightChanged, target, &GamepadContext::dpadRightChanged);
    QObject::connect(source, &GamepadManager::dpadUpChanged, target, &GamepadContext::dpadUpChanged);
    // Ends in a slot and not in the context's own signal, because the stored list must be updated
    // first and that signal carries variants where the manager reports plain ints.
    QObject::connect(source, &GamepadManager::connectedControllersChanged, target,
        &GamepadContext::handleConnectedControllersChanged);
}

} // namespace zel::launcher_frontend
