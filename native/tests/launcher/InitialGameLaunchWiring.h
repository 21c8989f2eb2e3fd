#pragma once

// The connections between the initial game's launch, the game's controller and the mods manager
// that the application makes through its own signals, made directly for the launch tests.

#include "zel/launcher/InitialGameLaunch.h"
#include "zel/launcher_application/GameLaunchController.h"
#include "zel/zelmod_handling/ModsManager.h"

namespace zel::launcher::testing {

inline void connectAsTheApplicationDoes(launcher_application::GameLaunchController& controller,
    InitialGameLaunch& launch, zelmod_handling::ModsManager& mods)
{
    QObject::connect(&launch, &InitialGameLaunch::modsEnabledChanged, &controller,
        [&controller](const environment::ZelGameId&, const fundamentals::Optional<bool>& enabled) {
            controller.setModsEnabled(enabled.hasValue() && enabled.value());
        });
    QObject::connect(&launch, &InitialGameLaunch::performDelayedLaunch, &controller,
        &launcher_application::GameLaunchController::onPerformDelayedLaunch);
    QObject::connect(
        &mods, &zelmod_handling::ModsManager::deploySucceeded, &launch, &InitialGameLaunch::onDeploySucceeded);
    QObject::connect(&mods, &zelmod_handling::ModsManager::deployFailed, &launch, &InitialGameLaunch::onDeployFailed);
}

} // namespace zel::launcher::testing
