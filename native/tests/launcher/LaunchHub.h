#pragma once

// The launch tests' stand-in for the application as the hub of the initial game's launch: the
// signals that the production relays (connectInitialGameLaunch) carry through it.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QObject>

namespace zel::launcher::testing {

class LaunchHub : public QObject {
    Q_OBJECT

signals:
    void modsEnabledChanged(
        const zel::environment::ZelGameId& gameId, const zel::fundamentals::Optional<bool>& isEnabled);
    void performDelayedLaunch();
    void launchFailed(const zel::fundamentals::SupportedPlatform& sp, const zel::environment::ZelGameId& rgi);
    void modsDeployStarted();
    void modsDeployProgress(int completed);
    void modsDeploySucceeded();
    void modsDeployFailed(int exitCode);
};

} // namespace zel::launcher::testing
