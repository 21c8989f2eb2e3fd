/*
 * Takes the initial game from the launch request to the controller, with up to two detours.
 * onLaunchInitialGame may first have the SDK arguments worked out by a worker;
 * continueInitialGameLaunch then launches at once or, for Vn31 with mods, leaves the edition with
 * the controller and starts a deployment. In that case onDeploySucceeded or onDeployFailed
 * completes the request. The mods switch, stored per user and game, decides on the second detour
 * and is updated by the deployment's outcome.
 */
#include "zel/launcher/InitialGameLaunch.h"

#include "zel/launcher_application/GameLaunchController.h"
#include "zel/logging/Logging.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/zelmod_handling/ModsDetector.h"
#include "zel/zelmod_handling/ModsManager.h"

#include <QtCore/QPointer>

#include <exception>
#include <utility>

namespace zel::launcher {

InitialGameLaunch::InitialGameLaunch(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    // A caller may leave the factory empty; onLaunchInitialGame calls it without a check.
    if (!m_parts.adjustorFactory) {
        m_parts.adjustorFactory = &launcher_application::createSdkArgumentAdjustor;
    }
}

bool InitialGameLaunch::isVantor() const
{
    return m_parts.initialGameId == environment::game_ids::vantor3104;
}

void InitialGameLaunch::onLaunchInitialGame(const configuration::ExecutableDescription& description)
{
    const bool onSteamDeck = m_parts.isOnSteamDeck();
    const auto adjustor = m_parts.adjustorFactory(m_parts.platform, onSteamDeck);
    // Nothing to adjust, so the launch goes on within this call instead of waiting for the
    // executor.
    if (!adjustor->shouldAdjustArguments()) {
        continueInitialGameLaunch(description);
        return;
    }

    // The worker only asks the adjustor (which may block on a store login); the list itself is
    // changed on the main thread, where the mods switch changes it too.
    const QPointer<InitialGameLaunch> self(this);
    // Copied so that the worker never touches this object, which may be destroyed before the task
    // ends. The worker makes its own adjustor from the copies and does not share the one above.
    const fundamentals::SupportedPlatform platform = m_parts.platform;
    const launcher_application::SdkArgumentAdjustorFactory factory = m_parts.adjustorFactory;
    m_parts.executor->schedule<game_handling::ArgumentChanges>(
        fmt::format("Adjusting the {} SDK arguments for the initial game.", adjustor->platform().value()),
        [factory, platform, onSteamDeck](const scheduling::OperationExecutor::AbortSignal&) {
            return game_handling::argumentChanges(*factory(platform, onSteamDeck));
        },
        [self, description](game_handling::ArgumentChanges&& changes) {
            // The pointer is null once this object is gone, and the request is then dropped.
            if (InitialGameLaunch* launch = self.data()) {
                launch->applyArgumentChanges(changes, description);
            }
        },
        [self, description](const std::exception& error) {
            logging::logError(
                "There was an error while trying to adjust the SDK arguments for the initial game. {}", error.what());
            if (InitialGameLaunch* launch = self.data()) {
                // A failed adjustment does not stop the game: it is launched with the arguments as
                // they were.
                launch->continueInitialGameLaunch(description);
            }
        });
}

void InitialGameLaunch::applyArgumentChanges(
    const game_handling::ArgumentChanges& changes, const configuration::ExecutableDescription& description)
{
    // Has to come first, because the next call may start the game with the controller's arguments
    // at once.
    m_parts.controller->adjustArguments(changes);
    continueInitialGameLaunch(description);
}

void InitialGameLaunch::continueInitialGameLaunch(const configuration::ExecutableDescription& description)
{
    // The game is checked first because the second call can start a deployment, which must not
    // happen for other games.
    if (isVantor() && shouldDelayVn31WithModsForLaunch(description)) {
        logging::logDebug("Launching Vn31 delayed after mods deployment.");
        return;
    }
    m_parts.controller->launchInitialGame(description);
}

// More than a question: when it returns true, the edition has been stored and the deployment
// requested, so the caller must not launch as well.
bool InitialGameLaunch::shouldDelayVn31WithModsForLaunch(const configuration::ExecutableDescription& description)
{
    const bool enabled = storedModsSwitch();
    logging::logDebug("Launching the initial game with mods enabled: {}", enabled);
    if (!enabled) {
        return false;
    }
    const auto& found = m_parts.modsDetector->detectionResult();
    // A missing detection result counts like one without mods: the game starts without delay.
    if (!found.hasValue() || !found.value()) {
        return false;
    }
    // Stored before deploy() is called, since onDeployFailed takes a stored edition as the sign
    // that a launch is waiting.
    m_parts.controller->setDelayedLaunchEdition(description);
    logging::logDebug("Enabled delayed launch for edition '{}'.", description.text());
    m_parts.modsManager->deploy();
    return true;
}

// A game without an entry counts as switched off. The user ID is asked for on each call, so the
// answer belongs to the user at that moment.
bool InitialGameLaunch::storedModsSwitch()
{
    const auto switches = settings::userGameModsEnabled(*m_parts.settings, m_parts.userIdProvider());
    const auto found = switches.find(m_parts.initialGameId.text());
    return found != switches.end() && found->second;
}

void InitialGameLaunch::storeModsSwitch(bool enabled)
{
    settings::setUserGameModEnabled(*m_parts.settings, m_parts.userIdProvider(), m_parts.initialGameId.text(), enabled);
}

void InitialGameLaunch::onModsEnabledChangeRequested(const environment::ZelGameId& gameId, bool isEnabled)
{
    if (gameId != m_parts.initialGameId) {
        logging::logWarning("Setting mods for NonInitial game ({}) is not supported.", gameId);
        return;
    }
    if (isVantor()) {
        if (isEnabled) {
            // Stored once the deployment has ended, as its outcome.
            m_parts.modsManager->deploy();
        } else {
            // Switching off involves no deployment, so the setting and the controller change right
            // away.
            storeModsSwitch(false);
            m_parts.controller->setModsEnabled(false);
        }
    } else if (gameId == environment::game_ids::grimoval3) {
        m_parts.controller->setModsEnabled(isEnabled);
        storeModsSwitch(isEnabled);
    } else {
        logging::logError("Game {} does not support enabling/disabling mods. Skipping...", gameId);
    }
}

void InitialGameLaunch::onModsDeployAbortRequested()
{
    m_parts.modsManager->abortDeploy();
}

void InitialGameLaunch::onModsFound()
{
    if (!isVantor()) {
        logging::logError(
            "Mods were found for a game {} that does not support mods. Skipping...", m_parts.initialGameId);
        return;
    }
    // Finding mods does not switch them on; the signal carries the stored choice.
    emit modsEnabledChanged(m_parts.initialGameId, storedModsSwitch());
}

void InitialGameLaunch::onDeploySucceeded()
{
    if (!isVantor()) {
        logging::logError(
            "Mods were deployed for a game {} that does not support mods. Skipping...", m_parts.initialGameId);
        return;
    }
    // Stored before the signals so that a slot which reads the setting finds the new value.
    // performDelayedLaunch follows each successful deployment, even one begun by the mods switch
    // with no launch waiting.
    storeModsSwitch(true);
    emit modsEnabledChanged(m_parts.initialGameId, true);
    emit performDelayedLaunch();
}

void InitialGameLaunch::onDeployFailed()
{
    if (!isVantor()) {
        logging::logError(
            "Mods failed to be deployed for a game {} that does not support mods. Skipping...", m_parts.initialGameId);
        return;
    }
    storeModsSwitch(false);
    emit modsEnabledChanged(m_parts.initialGameId, false);
    // Without a stored edition the deployment came from the mods switch, and there is no launch to
    // report as failed. Clearing the edition keeps a later failed deployment from reporting this
    // launch again.
    if (m_parts.controller->delayedLaunchEdition().hasValue()) {
        emit launchFailed(m_parts.platform, m_parts.initialGameId);
        logging::logDebug("Delayed launch disabled.");
        m_parts.controller->clearDelayedLaunchEdition();
    }
}

} // namespace zel::launcher
