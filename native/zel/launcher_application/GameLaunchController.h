#pragma once

#include "zel/configuration/ExecutableDescription.h"
#include "zel/configuration/ExecutableLocation.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/SdkArgumentAdjustor.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>

namespace zel::launcher_application {

// Launches the initial game's editions. Owns the game's argument list for the whole run: the
// launcher's pass-through arguments, then the mods, store and gamepad arguments as they join;
// nothing is ever added twice. Keeps the edition that waits for a mods deployment. Main thread
// only: a store adjustment computed elsewhere is applied here.
class GameLaunchController : public QObject {
    Q_OBJECT

public:
    GameLaunchController(environment::ZelGameId initialGameId, QString gameDirectory,
        std::map<configuration::ExecutableDescription, configuration::ExecutableLocation> executables,
        QStringList arguments, QObject* parent);

    [[nodiscard]] const QStringList& arguments() const noexcept { return m_arguments; }
    // The last value given to setModsEnabled; false at start.
    [[nodiscard]] bool modsEnabled() const noexcept { return m_modsEnabled; }
    [[nodiscard]] const fundamentals::Optional<configuration::ExecutableDescription>&
    delayedLaunchEdition() const noexcept
    {
        return m_delayedLaunchEdition;
    }

    // Records the edition to launch when the mods deployment has succeeded, replacing an earlier one.
    void setDelayedLaunchEdition(const configuration::ExecutableDescription& description);
    void clearDelayedLaunchEdition();

    // Asks the adjustor for its changes and applies them. The adjustor may block.
    void adjustArguments(const game_handling::SdkArgumentAdjustor& adjustor);
    void adjustArguments(const game_handling::ArgumentChanges& changes);

signals:
    void launchFailed();
    void launchSucceeded(const zel::fundamentals::Optional<zel::configuration::ExecutableDescription>& description);

public slots:
    // Starts the edition now; the outcome is one of the two signals. Never throws.
    void launchInitialGame(const zel::configuration::ExecutableDescription& description);
    // Keeps the game's mods argument in the list: "-modded" for Vantor 3104 while on,
    // "-disablemods" for Grimoval 3 while off.
    void setModsEnabled(bool enabled);
    // Launches the edition recorded for after the deployment, once: the record is cleared.
    void onPerformDelayedLaunch();
    void gamepadNameChanged(const zel::fundamentals::Optional<QString>& name);
    void onSteamInputGamepadUsed(const QString& name);

private:
    // The gamepad argument for the current name replaces an earlier one; no name, no argument.
    void updateGamepadArgument();
    void appendUnlessPresent(const QString& argument);

    environment::ZelGameId m_initialGameId;
    QString m_gameDirectory;
    std::map<configuration::ExecutableDescription, configuration::ExecutableLocation> m_executables;
    fundamentals::Optional<configuration::ExecutableDescription> m_delayedLaunchEdition;
    QStringList m_arguments;
    bool m_modsEnabled = false;
    fundamentals::Optional<QString> m_frontendGamepadName;
    fundamentals::Optional<QString> m_steamInputGamepadName;
};

} // namespace zel::launcher_application
