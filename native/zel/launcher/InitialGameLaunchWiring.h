#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/launcher/InitialGameLaunch.h"
#include "zel/launcher_application/GameLaunchController.h"
#include "zel/zelmod_handling/ModsDetector.h"
#include "zel/zelmod_handling/ModsManager.h"

#include <QtCore/QObject>

namespace zel::launcher {

// The parts of the initial game's launch that talk to each other.
struct InitialGameLaunchPeers {
    InitialGameLaunch& launch;
    launcher_application::GameLaunchController& controller;
    zelmod_handling::ModsDetector& modsDetector;
    zelmod_handling::ModsManager& modsManager;
    environment::ZelGameId initialGameId;
};

// The relays of the initial game's launch through the hub whose signals the page hears too: the
// launch's mods switch, delayed launch and failure leave as the hub's signals, and the hub's mods
// switch and delayed launch reach the controller; for Vantor 3104 the mods detector's and the
// deployment's results reach the launch and the hub. The application is the hub; a template so
// that the launch tests run these same relays with a hub of their own. Main thread.
template <class Hub>
void connectInitialGameLaunch(Hub& hub, const InitialGameLaunchPeers& peers)
{
    using launcher_application::GameLaunchController;
    using zelmod_handling::ModsDetector;
    using zelmod_handling::ModsManager;
    InitialGameLaunch& launch = peers.launch;
    GameLaunchController& controller = peers.controller;
    QObject::connect(
        &hub, &Hub::modsEnabledChanged, &controller,
        [&controller](const environment::ZelGameId&, const fundamentals::Optional<bool>& isEnabled) {
            controller.setModsEnabled(isEnabled.hasValue() && isEnabled.value());
        },
        Qt::DirectConnection);
    QObject::connect(&hub, &Hub::performDelayedLaunch, &controller, &GameLaunchController::onPerformDelayedLaunch);
    QObject::connect(&launch, &InitialGameLaunch::modsEnabledChanged, &hub, &Hub::modsEnabledChanged);
    QObject::connect(&launch, &InitialGameLaunch::performDelayedLaunch, &hub, &Hub::performDelayedLaunch);
    QObject::connect(&launch, &InitialGameLaunch::launchFailed, &hub, &Hub::launchFailed);

    if (peers.initialGameId != environment::game_ids::vantor3104) {
        return;
    }
    ModsDetector& detector = peers.modsDetector;
    ModsManager& mods = peers.modsManager;
    QObject::connect(&detector, &ModsDetector::modsFound, &launch, &InitialGameLaunch::onModsFound);
    QObject::connect(&detector, &ModsDetector::modsNotFound, &hub,
        [&hub, game = peers.initialGameId] { emit hub.modsEnabledChanged(game, {}); });
    QObject::connect(&mods, &ModsManager::deployStarted, &hub, &Hub::modsDeployStarted);
    QObject::connect(&mods, &ModsManager::deployProgress, &hub, &Hub::modsDeployProgress);
    QObject::connect(&mods, &ModsManager::deploySucceeded, &hub, &Hub::modsDeploySucceeded);
    QObject::connect(&mods, &ModsManager::deploySucceeded, &launch, &InitialGameLaunch::onDeploySucceeded);
    QObject::connect(&mods, &ModsManager::deployFailed, &hub, &Hub::modsDeployFailed);
    QObject::connect(&mods, &ModsManager::deployFailed, &launch, &InitialGameLaunch::onDeployFailed);
}

} // namespace zel::launcher
