// The application's connections: the page's requests that its signals carry to the controllers,
// and the controllers' results that leave as its signals.

#include "zel/launcher/Application.h"

#include "zel/authentication/Authenticator.h"
#include "zel/gamepad/GamepadManager.h"
#include "zel/launcher/InitialGameLaunch.h"
#include "zel/launcher/InitialGameLaunchWiring.h"
#include "zel/launcher_application/GameHandler.h"
#include "zel/launcher_application/GameLaunchController.h"
#include "zel/launcher_application/GameStartClaim.h"
#include "zel/launcher_application/GoodieDownloader.h"
#include "zel/launcher_application/InternetMonitor.h"
#include "zel/launcher_application/LauncherUpdateScheduler.h"
#include "zel/launcher_application/RewardsHandler.h"
#include "zel/launcher_application/ShutdownController.h"
#include "zel/launcher_application/StoreHandler.h"
#include "zel/logging/Logging.h"
#include "zel/steam_sdk/SteamApiUtils.h"

#include <QtCore/QTimer>

namespace zel::launcher {

// Call this once, after the members it dereferences are built: the pointers are read here, so an
// object put into a member later gets no connections, and a second call would make the slots run
// twice. Apart from the direct connections, a slot or lambda whose receiver is the application
// runs on its thread, even when another thread emits.
void Application::connectMembers()
{
    connect(this, &QCoreApplication::aboutToQuit, this, &Application::onAboutToQuit);
    connect(this, &QGuiApplication::applicationStateChanged, this, &Application::onApplicationStateChanged,
        Qt::DirectConnection);
    connectAuthenticator();
    // The lambda takes the platform and game from the configuration, not from the controller's
    // signal. launchFailed goes out first in both modes, so directly connected receivers have run
    // before a headless run is told to end; with a window the run goes on.
    connect(m_gameLaunchController.get(), &launcher_application::GameLaunchController::launchFailed, this, [this] {
        emit launchFailed(m_configuration.platform, m_configuration.initialGameId);
        if (!m_options.headless) {
            return;
        }
        if (launcher_application::processGameStartClaim().startedByEmergency()) {
            // A crash of another thread came first, and its emergency launch started the game: the
            // run ends as after its own launch, unless that crash's end comes first.
            logging::logInformation(
                "A headless ZELlauncher whose game the emergency launch of a crash has started ends.");
            // exit only tells the event loop to leave and then comes back here. Without the return
            // below, the error would be logged as well and -1 would be asked for after the 0.
            QCoreApplication::exit(0);
            return;
        }
        // No window waits for the player, and no launch will ever start the delayed quit.
        logging::logError("A headless ZELlauncher whose game could not be started ends.");
        QCoreApplication::exit(-1);
    });
    // This success can bring an executable description; connectGameHandler reaches the same
    // onGameLaunchSuccess with an empty one.
    connect(m_gameLaunchController.get(), &launcher_application::GameLaunchController::launchSucceeded, this,
        [this](const fundamentals::Optional<configuration::ExecutableDescription>& description) {
            onGameLaunchSuccess(m_configuration.platform, m_configuration.initialGameId, description);
        });
    connect(this, &Application::gamepadNameChanged, m_gameLaunchController.get(),
        &launcher_application::GameLaunchController::gamepadNameChanged);
    // Without the Steam utilities the pointer is null and this path is left out. With them, a
    // change of button A goes from the gamepad manager to SteamApiUtils, whose own signal then
    // reaches the launch controller.
    if (m_steamApiUtils != nullptr) {
        connect(m_gamepadManager.get(), &gamepad::GamepadManager::buttonAChanged, m_steamApiUtils.get(),
            &steam_sdk::SteamApiUtils::onGamepadButtonAChanged);
        connect(m_steamApiUtils.get(), &steam_sdk::SteamApiUtils::steamInputGamepadUsed, m_gameLaunchController.get(),
            &launcher_application::GameLaunchController::onSteamInputGamepadUsed);
    }
    // Quitting ends the event loop, and Qt then emits aboutToQuit, so a shutdown begun by the
    // controller also passes through onAboutToQuit.
    connect(m_shutdownController.get(), &launcher_application::ShutdownController::shutdownInitiated, this,
        &QCoreApplication::quit);
    // The direct connection sets the flag in the emitting thread before the emit returns, instead
    // of waiting for the application's event loop.
    connect(
        m_updateScheduler.get(), &launcher_application::LauncherUpdateScheduler::updateAvailable, this,
        [this] { m_updateReady.store(true); }, Qt::DirectConnection);
    connect(m_updateScheduler.get(), &launcher_application::LauncherUpdateScheduler::updateChecked, this,
        &Application::onUpdateChecked);
    // Qt serves the receivers of one signal in the order of their connection, so
    // onlineStatusChanged goes out before onConnectivityStatusChanged does its work. Swapping the
    // two connections would reverse that.
    connect(m_internetMonitor.get(), &launcher_application::InternetMonitor::connectivityStatusChanged, this,
        &Application::onlineStatusChanged);
    connect(m_internetMonitor.get(), &launcher_application::InternetMonitor::connectivityStatusChanged, this,
        &Application::onConnectivityStatusChanged);
    // The request names only the game; the lambda stands in between to add the user id provider
    // that the rewards handler also needs.
    connect(this, &Application::detectUnlockedRewards, this, [this](const environment::ZelGameId& game) {
        m_rewardsHandler->detectUnlockedRewards(game, m_userIdProvider);
    });
    connect(m_rewardsHandler.get(), &launcher_application::RewardsHandler::unlockedRewards, this,
        &Application::unlockedRewards);
    connectGameHandler();
    // The language is asked for at each request, not when the connection is made.
    connect(this, &Application::downloadGoodie, this,
        [this](const environment::ZelGameId& game, const environment::ZelGoodieId& goodie) {
            m_goodieDownloader->downloadGoodie(game, goodie, settingsLanguage());
        });
    connect(m_goodieDownloader.get(), &launcher_application::GoodieDownloader::downloadGoodieFinished, this,
        &Application::downloadGoodieFinished);
    connect(this, &Application::openGoodiesDirectory, m_goodieDownloader.get(),
        &launcher_application::GoodieDownloader::openGoodiesDirectory);
    connect(m_processDataTimer.get(), &QTimer::timeout, this, &Application::processData);
    // The initial game's launch and mods deployment: its results become the application's signals.
    connectInitialGameLaunch(*this,
        InitialGameLaunchPeers{.launch = *m_initialGameLaunch,
            .controller = *m_gameLaunchController,
            .modsDetector = *m_modsDetector,
            .modsManager = *m_modsManager,
            .initialGameId = m_configuration.initialGameId});
    connectSteamApiUtils();
    connect(this, &Application::openGameStorePage, m_storeHandler.get(),
        &launcher_application::StoreHandler::onOpenGameStorePage);
    connect(this, &Application::openDlcStorePage, m_storeHandler.get(),
        &launcher_application::StoreHandler::onOpenDlcStorePage);
    connect(m_storeHandler.get(), &launcher_application::StoreHandler::openStoreFinished, this,
        &Application::openStoreFinished);
}

// Connects token, sign-in and sign-out results for either account, then the device login for the
// maker's account alone. Without an authenticator nothing is connected.
void Application::connectAuthenticator()
{
    auto* authenticator = m_authenticator.get();
    if (authenticator == nullptr) {
        return;
    }
    using authentication::Authenticator;
    connect(authenticator, &Authenticator::accessTokenRefreshed, this, &Application::accessTokenRefreshed);
    connect(authenticator, &Authenticator::signInStarted, this, &Application::signInStarted);
    connect(authenticator, &Authenticator::signInFinished, this, &Application::onSignInFinished);
    connect(authenticator, &Authenticator::signOutFinished, this, &Application::signOutFinished);
    connect(authenticator, &Authenticator::signOutFailed, this, &Application::signOutFailed);
    connect(authenticator, &Authenticator::signInCancelled, this, &Application::signInCancelled);
    if (!usesMakerAccount()) {
        // The legacy account has no device login: those page requests reach nobody.
        return;
    }
    connect(this, &Application::requestQrCode, authenticator, &Authenticator::requestQrCode);
    connect(authenticator, &Authenticator::qrCodeReceived, this, &Application::qrCodeReceived);
    connect(authenticator, &Authenticator::qrCodeRequestFailed, this, &Application::qrCodeRequestFailed);
    connect(this, &Application::signInWithExternalBrowser, authenticator, &Authenticator::signInWithExternalBrowser);
    connect(authenticator, &Authenticator::openInExternalBrowser, this, &Application::openInExternalBrowser);
    connect(authenticator, &Authenticator::bringToFront, this, &Application::bringToFront);
    // The lambda discards the result of cancelDeviceLogin. The authenticator is the context
    // object, so the call runs in its thread and the connection ends with it, which keeps the
    // captured pointer from being used afterwards.
    connect(this, &Application::cancelDeviceLogin, authenticator,
        [authenticator] { (void)authenticator->cancelDeviceLogin(); });
}

void Application::connectGameHandler()
{
    connect(
        m_gameHandler.get(), &launcher_application::GameHandler::gamesDetected, this, &Application::onGamesDetected);
    // A failure of the game handler leaves directly as launchFailed with the handler's own
    // arguments. It does not pass the headless check in connectMembers, so it does not end the
    // run.
    connect(m_gameHandler.get(), &launcher_application::GameHandler::launchFailed, this, &Application::launchFailed);
    // The handler's signal names the platform and the game, which need not be the initial one, so
    // neither is taken from the configuration here.
    connect(m_gameHandler.get(), &launcher_application::GameHandler::launchSucceeded, this,
        [this](const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game) {
            onGameLaunchSuccess(platform, game, {});
        });
    connect(this, &Application::launchNonInitialGame, m_gameHandler.get(),
        &launcher_application::GameHandler::onLaunchNonInitialGame);
    connect(this, &Application::launchGrimoval3ModsEditor, m_gameHandler.get(),
        &launcher_application::GameHandler::onLaunchGrimoval3ModsEditor);
}

void Application::connectSteamApiUtils()
{
    // connectMembers calls this whether or not the Steam utilities exist, so the null check has to
    // be repeated here.
    if (m_steamApiUtils == nullptr) {
        return;
    }
    using steam_sdk::SteamApiUtils;
    connect(this, &Application::virtualKeyboardRequested, m_steamApiUtils.get(),
        &SteamApiUtils::onVirtualKeyboardRequested);
    connect(
        this, &Application::enableSteamGameLauncherMode, m_steamApiUtils.get(), &SteamApiUtils::enableGameLauncherMode);
    connect(this, &Application::disableSteamGameLauncherMode, m_steamApiUtils.get(),
        &SteamApiUtils::disableGameLauncherMode);
    // This closes the round trip that virtualKeyboardRequested opens: the entered text comes back
    // as virtualKeyboardInputFinished.
    connect(
        m_steamApiUtils.get(), &SteamApiUtils::enteredGamepadText, this, &Application::virtualKeyboardInputFinished);
    // Enabling and disabling share this pair of results, so the signal's name alone does not tell
    // which request was answered.
    connect(m_steamApiUtils.get(), &SteamApiUtils::settingGameLauncherModeSucceeded, this,
        &Application::settingSteamGameLauncherModeSucceeded);
    connect(m_steamApiUtils.get(), &SteamApiUtils::settingGameLauncherModeFailed, this,
        &Application::settingSteamGameLauncherModeFailed);
}

} // namespace zel::launcher
