#pragma once

#include "zel/configuration/ExecutableDescription.h"
#include "zel/configuration/ExecutableLocation.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/Optional.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>

namespace zel::launcher {

// Launches the initial game's editions with the launcher's pass-through arguments. The store,
// gamepad and mods arguments are not part of this program yet: an edition starts directly, with
// its folder as working folder. Main thread.
class GameLaunchController : public QObject {
    Q_OBJECT

public:
    GameLaunchController(environment::ZelGameId initialGameId, QString gameDirectory,
        std::map<configuration::ExecutableDescription, configuration::ExecutableLocation> executables,
        QStringList arguments, QObject* parent);

    [[nodiscard]] const QStringList& arguments() const noexcept { return m_arguments; }
    // The last value given to setModsEnabled; false at start.
    [[nodiscard]] bool modsEnabled() const noexcept { return m_modsEnabled; }

signals:
    void launchFailed();
    void launchSucceeded(const zel::fundamentals::Optional<zel::configuration::ExecutableDescription>& description);

public slots:
    void launchInitialGame(const zel::configuration::ExecutableDescription& description);
    void setModsEnabled(bool enabled);
    void onPerformDelayedLaunch();
    void gamepadNameChanged(const zel::fundamentals::Optional<QString>& name);
    void onSteamInputGamepadUsed(const QString& name);

private:
    environment::ZelGameId m_initialGameId;
    QString m_gameDirectory;
    std::map<configuration::ExecutableDescription, configuration::ExecutableLocation> m_executables;
    QStringList m_arguments;
    bool m_modsEnabled = false;
    fundamentals::Optional<QString> m_gamepadName;
};

} // namespace zel::launcher
