#pragma once

#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

namespace zel::gamepad {
class GamepadManager;
}

namespace zel::launcher_frontend {

// The "gamepad" context: the page is driven by game controllers. Every axis and button change
// of the gamepad manager reaches the page with the controller's id; the page learns the ids of
// the connected controllers, asks for Steam's game-launcher mode and names the pad the player
// used. Main thread.
class GamepadContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QVariantList connectedControllers READ connectedControllers NOTIFY connectedControllersChanged)

public:
    // The ids of the controllers connected when the window was built (toVariantList of the
    // manager's list, or empty when there is no manager).
    GamepadContext(QVariantList connectedControllers, QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] QVariantList connectedControllers() const { return m_connectedControllers; }

signals:
    void axisLSXChanged(double newValue, int controllerId);
    void axisLSYChanged(double newValue, int controllerId);
    void axisLTChanged(double newValue, int controllerId);
    void axisRSXChanged(double newValue, int controllerId);
    void axisRSYChanged(double newValue, int controllerId);
    void axisRTChanged(double newValue, int controllerId);
    void buttonAChanged(bool newValue, int controllerId);
    void buttonBChanged(bool newValue, int controllerId);
    void buttonLBChanged(bool newValue, int controllerId);
    void buttonLSChanged(bool newValue, int controllerId);
    void buttonRBChanged(bool newValue, int controllerId);
    void buttonRSChanged(bool newValue, int controllerId);
    void buttonSelectChanged(bool newValue, int controllerId);
    void buttonStartChanged(bool newValue, int controllerId);
    void buttonGuideChanged(bool newValue, int controllerId);
    void buttonCenterChanged(bool newValue, int controllerId);
    void buttonXChanged(bool newValue, int controllerId);
    void buttonYChanged(bool newValue, int controllerId);
    void dpadDownChanged(bool newValue, int controllerId);
    void dpadLeftChanged(bool newValue, int controllerId);
    void dpadRightChanged(bool newValue, int controllerId);
    void dpadUpChanged(bool newValue, int controllerId);

    void settingSteamGameLauncherModeSucceeded();
    void settingSteamGameLauncherModeFailed();
    void connectedControllersChanged(const QVariantList& newValue);
    void enableSteamGameLauncherModeRequested();
    void disableSteamGameLauncherModeRequested();
    // Empty when the page named no pad.
    void gamepadNameChangeRequested(const zel::fundamentals::Optional<QString>& name);

public slots:
    // Publishes the manager's list, also when it did not change.
    void handleConnectedControllersChanged(const QList<int>& newValue);
    void enableSteamGameLauncherMode();
    void disableSteamGameLauncherMode();
    // Null or empty asks for no name; any other value is taken as its text.
    void gamepadNameChanged(const QVariant& name);

private:
    QVariantList m_connectedControllers;
};

// The ids as int variants, in order.
[[nodiscard]] QVariantList toVariantList(const QList<int>& controllerIds);

// Relays the manager's 22 input signals, signal to signal, to the context's signals of the same
// names, and its list changes to handleConnectedControllersChanged. Main thread.
void connectGamepadManager(const gamepad::GamepadManager& manager, GamepadContext& context);

} // namespace zel::launcher_frontend
