/*
 * Wires the page's contexts, the main window and the application together with Qt connections, and
 * filters the requests that name a game, DLC, goodie or edition. A request travels from a context
 * to the window and on to the application, and its result returns through a window signal to the
 * context. A refused request turns back at the window: where a result signal exists, the filter
 * emits the same one that carries the application's answers, so the page handles both alike. No
 * state is kept here beyond the connections and the copy of the initial game held by one of them.
 * Both public functions must have run before a request can make the whole trip.
 */
#include "zel/launcher/MainWindowRelays.h"

#include "zel/gamepad/GamepadManager.h"
#include "zel/launcher/Application.h"
#include "zel/launcher/MainWindow.h"
#include "zel/launcher/PageIds.h"
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationWindowContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/AuthenticationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GameContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GamepadContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GoodiesContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/MetricsContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/ModsContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/StoreContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/SystemContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/UserContext.h"
#include "zel/launcher_ui/BrowserWindow.h"
#include "zel/launcher_ui/WindowScaler.h"
#include "zel/logging/Logging.h"

namespace zel::launcher {
namespace {

using namespace launcher_frontend;
using configuration::ExecutableDescription;
using environment::ZelDlcId;
using environment::ZelGameId;
using environment::ZelGoodieId;
using fundamentals::SupportedPlatform;

// Converts to a UTF-8 std::string, the form in which the identifiers are handed to the log
// formatter below.
std::string text(const QString& value)
{
    return value.toStdString();
}

// The checks of the page's identifiers: each passes a known request on as the window's signal,
// or refuses it with the failure result of the context that asked.

void launchInitialGame(MainWindow& window, const RelayedGame& game, const ExecutableDescription& description)
{
    // The lookup compares the edition's text exactly, so a differing letter case counts as
    // unknown. With an empty set of editions, every launch of the initial game is refused.
    if (!game.editions.contains(description.text())) {
        logging::logError("Refused to launch the unknown edition '{}' of the initial game.", text(description.text()));
        // The request carries only an edition, so the platform and game of the failure come from
        // the RelayedGame. The signal reaches GameContext::onLaunchFailed by the connection in
        // relayGameContext; nothing here carries it on to the application.
        emit window.launchFailed(game.platform, game.gameId);
        return;
    }
    // Qt signals are public member functions, which is why a free function can emit one on the
    // window's behalf. connectMainWindow ties this one to Application::onLaunchInitialGame.
    emit window.launchInitialGame(description);
}

// Handles launches of games other than the initial one. Here the page names both platform and
// game, so both are looked up instead of being compared with the RelayedGame.
void launchNonInitialGame(MainWindow& window, const SupportedPlatform& platform, const ZelGameId& game)
{
    // One unknown identifier is enough to refuse. A known platform with an unknown game, for
    // example, logs both values, emits launchFailed with the pair as it came in, and never reaches
    // the last line of the function.
    if (!isKnownPlatform(platform) || !isKnownGame(game)) {
        logging::logError(
            "Refused to launch the unknown game '{}' on the platform '{}'.", text(game.text()), platform.value());
        // The identifiers go back unchanged, so the page can match the failure to the request it
        // made.
        emit window.launchFailed(platform, game);
        return;
    }
    emit window.launchNonInitialGame(platform, game);
}

// Shares its result signal with openDlcStorePage. openStoreFinished is emitted here with a flag
// alone, so the answer does not say which game or DLC it belongs to.
void openGameStorePage(MainWindow& window, const SupportedPlatform& platform, const ZelGameId& game)
{
    if (!isKnownPlatform(platform) || !isKnownGame(game)) {
        logging::logError("Refused to open the store page of the unknown game '{}' on the platform '{}'.",
            text(game.text()), platform.value());
        // Without this the page would get no answer, since a refused request is never seen by the
        // application, which otherwise reports the outcome.
        emit window.openStoreFinished(false);
        return;
    }
    emit window.openGameStorePage(platform, game);
}

// Same steps as for a game's store page, but the identifier is looked up among the DLCs; a game
// identifier is a different type and cannot be passed here by mistake.
void openDlcStorePage(MainWindow& window, const SupportedPlatform& platform, const ZelDlcId& dlc)
{
    if (!isKnownPlatform(platform) || !isKnownDlc(dlc)) {
        logging::logError("Refused to open the store page of the unknown DLC '{}' on the platform '{}'.",
            text(dlc.text()), platform.value());
        emit window.openStoreFinished(false);
        return;
    }
    emit window.openDlcStorePage(platform, dlc);
}

// The flag is passed through untouched, as only the game identifier is checked.
void changeModsEnabled(MainWindow& window, const ZelGameId& gameId, bool isSet)
{
    if (!isKnownGame(gameId)) {
        logging::logError("Refused to change the mods switch of the unknown game '{}'.", text(gameId.text()));
        // Refusal ends with the log line. modsEnabledChanged is not emitted, because it would
        // report a change that did not take place.
        return;
    }
    emit window.modsEnabledChangeRequested(gameId, isSet);
}

// Both the game and the goodie must be known. The result repeats both identifiers next to the
// flag, so several downloads can be told apart by the page.
void downloadGoodie(MainWindow& window, const ZelGameId& game, const ZelGoodieId& goodie)
{
    if (!isKnownGame(game) || !isKnownGoodie(goodie)) {
        logging::logError(
            "Refused to download the unknown goodie '{}' of the game '{}'.", text(goodie.text()), text(game.text()));
        // The false flag marks the failure. It arrives at
        // GoodiesContext::downloadGoodieFinishedReceived exactly as a failed download reported by
        // the application would.
        emit window.downloadGoodieFinished(game, goodie, false);
        return;
    }
    emit window.downloadGoodie(game, goodie);
}

// Needs the same two known identifiers as a download, but no result signal is wired for opening a
// folder, so a refusal leaves only the log line.
void openGoodiesDirectory(MainWindow& window, const ZelGameId& game, const ZelGoodieId& goodie)
{
    if (!isKnownGame(game) || !isKnownGoodie(goodie)) {
        logging::logError("Refused to open the folder of the unknown goodie '{}' of the game '{}'.",
            text(goodie.text()), text(game.text()));
        return;
    }
    emit window.openGoodiesDirectory(game, goodie);
}

void detectUnlockedRewards(MainWindow& window, const ZelGameId& game)
{
    if (!isKnownGame(game)) {
        logging::logError("Refused to detect the unlocked rewards of the unknown game '{}'.", text(game.text()));
        // An unknown game is answered with a default-constructed value, so a page waiting for the
        // rewards still gets its reply. There is no separate failure signal for this request.
        emit window.unlockedRewards({});
        return;
    }
    emit window.detectUnlockedRewards(game);
}

// One function per context, in the order connectContexts calls them.

void relayApplicationContext(MainWindow& window, ApplicationContext& context)
{
    // Goes to the window's close slot and not to the application, so quitting takes the usual Qt
    // close path, in which the window's close event can still be accepted or ignored.
    QObject::connect(&context, &ApplicationContext::quitApplicationRequested, &window, &QWidget::close);
    QObject::connect(
        &context, &ApplicationContext::languageChangeRequested, &window, &MainWindow::languageChangeRequested);
}

// Differs from the other relays in that much of it ends at the window itself, its browser or its
// scaler, without involving the application. The browser window and the scaler must therefore
// already exist when this runs.
void relayApplicationWindowContext(MainWindow& window, ApplicationWindowContext& context, bool isOnSteamDeck)
{
    launcher_ui::BrowserWindow* browser = &window.browserWindow();
    // The three region requests go straight to the browser window. Their order matters to the
    // page: same-thread connections run as direct calls, so a clear followed by an add leaves the
    // added region in place.
    QObject::connect(&context, &ApplicationWindowContext::addingDraggableRegionRequested, browser,
        &launcher_ui::BrowserWindow::addDraggableRegion);
    QObject::connect(&context, &ApplicationWindowContext::addingNonDraggableRegionRequested, browser,
        &launcher_ui::BrowserWindow::addNonDraggableRegion);
    QObject::connect(&context, &ApplicationWindowContext::clearingAllRegionsRequested, browser,
        &launcher_ui::BrowserWindow::clearAllRegions);
    QObject::connect(&context, &ApplicationWindowContext::hideWindow, &window, &QWidget::hide);
    QObject::connect(&context, &ApplicationWindowContext::minimizeWindow, &window, &QWidget::showMinimized);
    // The choice is made once, when the connections are built. On a Steam Deck a show request only
    // makes the window visible; elsewhere it runs onBringToFront, the slot that the application's
    // bringToFront signal also triggers.
    if (isOnSteamDeck) {
        QObject::connect(&context, &ApplicationWindowContext::showWindow, &window, &QWidget::show);
    } else {
        QObject::connect(&context, &ApplicationWindowContext::showWindow, &window, &MainWindow::onBringToFront);
    }
    QObject::connect(&context, &ApplicationWindowContext::resizeWindow, &window.windowScaler(),
        &launcher_ui::WindowScaler::onResizeWindow);
    QObject::connect(
        &context, &ApplicationWindowContext::virtualKeyboardRequested, &window, &MainWindow::virtualKeyboardRequested);
    // The remaining two connections run the other way, from the window's signals to the context;
    // connectMainWindow feeds both signals from the application.
    QObject::connect(&window, &MainWindow::isActiveChanged, &context, &ApplicationWindowContext::setIsActive);
    QObject::connect(&window, &MainWindow::virtualKeyboardInputFinished, &context,
        &ApplicationWindowContext::onVirtualKeyboardInputFinished);
}

// The first five connections carry requests out, the rest bring results back. Sign-in requests are
// passed on without a check here, as they name no game, DLC or goodie.
void relayAuthenticationContext(MainWindow& window, AuthenticationContext& context)
{
    QObject::connect(&context, &AuthenticationContext::signInWithAuthorizationCodeRequested, &window,
        &MainWindow::signInWithAuthorizationCodeRequested);
    QObject::connect(&context, &AuthenticationContext::signOutRequested, &window, &MainWindow::signOutRequested);
    QObject::connect(&context, &AuthenticationContext::requestedToGetQrCode, &window, &MainWindow::requestQrCode);
    QObject::connect(&context, &AuthenticationContext::signInWithExternalBrowserRequested, &window,
        &MainWindow::signInWithExternalBrowser);
    QObject::connect(
        &context, &AuthenticationContext::cancelDeviceLoginRequested, &window, &MainWindow::cancelDeviceLogin);
    // The member-pointer form of connect lets the compiler check that the arguments fit, so a
    // changed signal signature breaks the build instead of failing at run time.
    QObject::connect(
        &window, &MainWindow::accessTokenRefreshed, &context, &AuthenticationContext::onAccessTokenRefreshed);
    QObject::connect(&window, &MainWindow::signInFinished, &context, &AuthenticationContext::onSignInFinished);
    QObject::connect(&window, &MainWindow::signInStarted, &context, &AuthenticationContext::onSignInStarted);
    QObject::connect(&window, &MainWindow::signInCancelled, &context, &AuthenticationContext::onSignInCancelled);
    QObject::connect(&window, &MainWindow::signOutFinished, &context, &AuthenticationContext::onSignOutFinished);
    QObject::connect(&window, &MainWindow::signOutFailed, &context, &AuthenticationContext::signOutFailed);
    QObject::connect(&window, &MainWindow::qrCodeReceived, &context, &AuthenticationContext::onQrCodeReceived);
    QObject::connect(&window, &MainWindow::qrCodeRequestFailed, &context, &AuthenticationContext::qrCodeRequestFailed);
    // The page learns the address before the system browser opens it.
    QObject::connect(&window, &MainWindow::openInExternalBrowser, &context, &AuthenticationContext::setDeviceLoginUrl);
    // One signal serves two receivers, and Qt calls them in the order they were connected. Moving
    // this connection above the previous one would let the browser open first.
    QObject::connect(&window, &MainWindow::openInExternalBrowser, &window.browserWindow(),
        &launcher_ui::BrowserWindow::onOpenInExternalBrowser);
}

// Requests pass through lambdas instead of plain signal-to-signal connections, because the checks
// have to run in between.
void relayGameContext(MainWindow& window, GameContext& context, const RelayedGame& game)
{
    // The game is captured by copy, since the caller's object need not outlive this call while the
    // connection does. The window is captured by reference and is also the connection's context
    // object, so Qt drops the connection when the window is destroyed and the reference cannot
    // dangle.
    QObject::connect(&context, &GameContext::launchInitialGameRequested, &window,
        [&window, game](const ExecutableDescription& description) { launchInitialGame(window, game, description); });
    QObject::connect(&context, &GameContext::launchNonInitialGameRequested, &window,
        [&window](
            const SupportedPlatform& platform, const ZelGameId& id) { launchNonInitialGame(window, platform, id); });
    // Receives failures from two sources: the refusals of the launch checks above and the
    // application's own launchFailed, which connectMainWindow forwards.
    QObject::connect(&window, &MainWindow::launchFailed, &context, &GameContext::onLaunchFailed);
    QObject::connect(&window, &MainWindow::gamesDetected, &context, &GameContext::onGamesDetected);
    QObject::connect(&window, &MainWindow::lastPlayedChanged, &context, &GameContext::onLastPlayedChanged);
}

// Both request kinds are checked first and share the single result connection at the end.
void relayStoreContext(MainWindow& window, StoreContext& context)
{
    QObject::connect(&context, &StoreContext::openGameStorePageRequested, &window,
        [&window](
            const SupportedPlatform& platform, const ZelGameId& game) { openGameStorePage(window, platform, game); });
    QObject::connect(&context, &StoreContext::openDlcStorePageRequested, &window,
        [&window](const SupportedPlatform& platform, const ZelDlcId& dlc) { openDlcStorePage(window, platform, dlc); });
    QObject::connect(&window, &MainWindow::openStoreFinished, &context, &StoreContext::openStoreFinished);
}

// One-way: metrics leave the page and no result comes back.
void relayMetricsContext(MainWindow& window, MetricsContext& context)
{
    QObject::connect(
        &context, &MetricsContext::frontendMetricsDataReceived, &window, &MainWindow::frontendMetricsDataReceived);
}

// Only the switch request names a game, so it alone goes through a check. The abort, the error log
// and the editor requests go directly to window signals.
void relayModsContext(MainWindow& window, ModsContext& context)
{
    QObject::connect(&context, &ModsContext::modsEnabledChangeRequested, &window,
        [&window](const ZelGameId& gameId, bool isSet) { changeModsEnabled(window, gameId, isSet); });
    QObject::connect(&context, &ModsContext::modsDeployAbortRequested, &window, &MainWindow::modsDeployAbortRequested);
    QObject::connect(&context, &ModsContext::openModsErrorLogRequested, &window, &MainWindow::openModsErrorLog);
    QObject::connect(
        &context, &ModsContext::launchGrimoval3ModsEditorRequested, &window, &MainWindow::launchGrimoval3ModsEditor);
    // From here on results flow back. A deployment reports its start, progress and outcome over
    // separate signals, which the application raises and the window repeats.
    QObject::connect(&window, &MainWindow::modsEnabledChanged, &context, &ModsContext::onModsEnabledChanged);
    QObject::connect(&window, &MainWindow::modsDeployStarted, &context, &ModsContext::modsDeployStarted);
    QObject::connect(&window, &MainWindow::modsDeployProgress, &context, &ModsContext::modsDeployProgress);
    QObject::connect(&window, &MainWindow::modsDeploySucceeded, &context, &ModsContext::modsDeploySucceeded);
    QObject::connect(&window, &MainWindow::modsDeployFailed, &context, &ModsContext::modsDeployFailed);
    // The names differ on the two ends: minimum versions detected by the application arrive as a
    // change of the minimum game version in the context.
    QObject::connect(&window, &MainWindow::minVersionsDetected, &context, &ModsContext::onMinGameVersionChanged);
}

// The reverse of the metrics relay: the context only receives. The window's signal used here is
// not connected directly to the application's; see onOnlineStatusChanged in connectMainWindow.
void relaySystemContext(MainWindow& window, SystemContext& context)
{
    QObject::connect(&window, &MainWindow::onlineStatusChanged, &context, &SystemContext::setOnlineState);
}

void relayGamepadContext(MainWindow& window, GamepadContext& context, gamepad::GamepadManager* gamepadManager)
{
    QObject::connect(&context, &GamepadContext::enableSteamGameLauncherModeRequested, &window,
        &MainWindow::enableSteamGameLauncherMode);
    QObject::connect(&context, &GamepadContext::disableSteamGameLauncherModeRequested, &window,
        &MainWindow::disableSteamGameLauncherMode);
    // Despite its name, the window's gamepadNameChanged carries a request here: connectMainWindow
    // passes it on to the application, and it does not return to the context.
    QObject::connect(&context, &GamepadContext::gamepadNameChangeRequested, &window, &MainWindow::gamepadNameChanged);
    QObject::connect(&window, &MainWindow::settingSteamGameLauncherModeSucceeded, &context,
        &GamepadContext::settingSteamGameLauncherModeSucceeded);
    QObject::connect(&window, &MainWindow::settingSteamGameLauncherModeFailed, &context,
        &GamepadContext::settingSteamGameLauncherModeFailed);
    // Without gamepads the manager is null and only this last link is left out. The launcher mode
    // and name requests above stay connected either way.
    if (gamepadManager != nullptr) {
        connectGamepadManager(*gamepadManager, context);
    }
}

// The three requests all name a game and so pass through a check; the lambdas only add the window
// to the arguments.
void relayGoodiesContext(MainWindow& window, GoodiesContext& context)
{
    QObject::connect(&context, &GoodiesContext::downloadGoodieRequested, &window,
        [&window](const ZelGameId& game, const ZelGoodieId& goodie) { downloadGoodie(window, game, goodie); });
    QObject::connect(&context, &GoodiesContext::openGoodiesDirectoryRequested, &window,
        [&window](const ZelGameId& game, const ZelGoodieId& goodie) { openGoodiesDirectory(window, game, goodie); });
    QObject::connect(&context, &GoodiesContext::detectUnlockedRewardsRequested, &window,
        [&window](const ZelGameId& game) { detectUnlockedRewards(window, game); });
    // Carries both the application's outcome and the false result of a refused download.
    QObject::connect(
        &window, &MainWindow::downloadGoodieFinished, &context, &GoodiesContext::downloadGoodieFinishedReceived);
    QObject::connect(&window, &MainWindow::unlockedRewards, &context, &GoodiesContext::unlockedRewards);
}

void relayUserContext(MainWindow& window, UserContext& context)
{
    // The authentication context is connected to these same two signals, and Qt calls receivers in
    // connection order.
    QObject::connect(&window, &MainWindow::signInFinished, &context, &UserContext::onSignInFinished);
    QObject::connect(&window, &MainWindow::signOutFinished, &context, &UserContext::onSignOutFinished);
}

} // namespace

// Must run only once per window. Qt does not merge repeated connections by default, so after a
// second call one launch request from the page would be emitted twice by the window.
void connectContexts(
    MainWindow& window, const RelayedGame& game, bool isOnSteamDeck, gamepad::GamepadManager* gamepadManager)
{
    // The context pointers are dereferenced below without a test, so the window must have created
    // all eleven before calling this.
    const Contexts& contexts = window.contexts();
    relayApplicationContext(window, *contexts.application);
    relayApplicationWindowContext(window, *contexts.applicationWindow, isOnSteamDeck);
    relayAuthenticationContext(window, *contexts.authentication);
    relayGameContext(window, *contexts.game, game);
    relayStoreContext(window, *contexts.store);
    relayMetricsContext(window, *contexts.metrics);
    relayModsContext(window, *contexts.mods);
    relaySystemContext(window, *contexts.system);
    relayGamepadContext(window, *contexts.gamepad, gamepadManager);
    relayGoodiesContext(window, *contexts.goodies);
    // After the authentication context, so that the page sees the sign-in state before the user.
    relayUserContext(window, *contexts.user);
}

// Links signals mostly to signals, so the window acts as a pass-through and neither the contexts
// nor the application need to know each other. As with connectContexts, a second call for the same
// pair would double every delivery.
void connectMainWindow(Application& application, MainWindow& mainWindow)
{
    Application* app = &application;
    MainWindow* window = &mainWindow;
    // Results to the page.
    QObject::connect(app, &Application::accessTokenRefreshed, window, &MainWindow::accessTokenRefreshed);
    QObject::connect(app, &Application::signInFinished, window, &MainWindow::signInFinished);
    QObject::connect(app, &Application::signInStarted, window, &MainWindow::signInStarted);
    QObject::connect(app, &Application::signInCancelled, window, &MainWindow::signInCancelled);
    QObject::connect(app, &Application::signOutFinished, window, &MainWindow::signOutFinished);
    QObject::connect(app, &Application::signOutFailed, window, &MainWindow::signOutFailed);
    // Goes to a method of the window and not to its onlineStatusChanged signal, unlike the
    // neighbouring results. It is that signal which feeds the system context.
    QObject::connect(app, &Application::onlineStatusChanged, window, &MainWindow::onOnlineStatusChanged);
    QObject::connect(app, &Application::launchFailed, window, &MainWindow::launchFailed);
    QObject::connect(app, &Application::gamesDetected, window, &MainWindow::gamesDetected);
    QObject::connect(app, &Application::lastPlayedChanged, window, &MainWindow::lastPlayedChanged);
    QObject::connect(app, &Application::modsEnabledChanged, window, &MainWindow::modsEnabledChanged);
    QObject::connect(app, &Application::modsDeployStarted, window, &MainWindow::modsDeployStarted);
    QObject::connect(app, &Application::modsDeployProgress, window, &MainWindow::modsDeployProgress);
    QObject::connect(app, &Application::modsDeploySucceeded, window, &MainWindow::modsDeploySucceeded);
    QObject::connect(app, &Application::modsDeployFailed, window, &MainWindow::modsDeployFailed);
    QObject::connect(app, &Application::minVersionsDetected, window, &MainWindow::minVersionsDetected);
    QObject::connect(app, &Application::isActiveChanged, window, &MainWindow::isActiveChanged);
    QObject::connect(app, &Application::qrCodeReceived, window, &MainWindow::qrCodeReceived);
    QObject::connect(app, &Application::qrCodeRequestFailed, window, &MainWindow::qrCodeRequestFailed);
    QObject::connect(
        app, &Application::virtualKeyboardInputFinished, window, &MainWindow::virtualKeyboardInputFinished);
    QObject::connect(app, &Application::settingSteamGameLauncherModeSucceeded, window,
        &MainWindow::settingSteamGameLauncherModeSucceeded);
    QObject::connect(
        app, &Application::settingSteamGameLauncherModeFailed, window, &MainWindow::settingSteamGameLauncherModeFailed);
    QObject::connect(app, &Application::openStoreFinished, window, &MainWindow::openStoreFinished);
    QObject::connect(app, &Application::downloadGoodieFinished, window, &MainWindow::downloadGoodieFinished);
    QObject::connect(app, &Application::unlockedRewards, window, &MainWindow::unlockedRewards);
    QObject::connect(app, &Application::openInExternalBrowser, window, &MainWindow::openInExternalBrowser);
    // Ends in the window itself and is not passed to a context.
    QObject::connect(app, &Application::bringToFront, window, &MainWindow::onBringToFront);

    // Requests from the page.
    QObject::connect(
        window, &MainWindow::signInWithAuthorizationCodeRequested, app, &Application::onSignInWithAuthorizationCode);
    // By the time this signal fires, launchInitialGame has found the edition in the permitted set.
    // The other requests with identifiers have likewise passed their checks, so a new request of
    // that kind needs its check before the window emits it.
    QObject::connect(window, &MainWindow::launchInitialGame, app, &Application::onLaunchInitialGame);
    QObject::connect(window, &MainWindow::signOutRequested, app, &Application::onSignOutRequested);
    QObject::connect(
        window, &MainWindow::frontendMetricsDataReceived, app, &Application::onFrontendMetricsDataReceived);
    QObject::connect(window, &MainWindow::languageChangeRequested, app, &Application::onLanguageChangeRequested);
    QObject::connect(window, &MainWindow::launchNonInitialGame, app, &Application::launchNonInitialGame);
    // The two load results concern the page as a whole and have no context relay above; they go
    // from the window to the application only.
    QObject::connect(window, &MainWindow::frontEndLoadSucceeded, app, &Application::onFrontEndLoadSucceeded);
    QObject::connect(window, &MainWindow::frontEndLoadFailed, app, &Application::onFrontEndLoadFailed);
    QObject::connect(window, &MainWindow::modsDeployAbortRequested, app, &Application::onModsDeployAbortRequested);
    QObject::connect(window, &MainWindow::modsEnabledChangeRequested, app, &Application::onModsEnabledChangeRequested);
    QObject::connect(window, &MainWindow::openModsErrorLog, app, &Application::onOpenModsErrorLog);
    QObject::connect(window, &MainWindow::requestQrCode, app, &Application::requestQrCode);
    QObject::connect(window, &MainWindow::signInWithExternalBrowser, app, &Application::signInWithExternalBrowser);
    QObject::connect(window, &MainWindow::cancelDeviceLogin, app, &Application::cancelDeviceLogin);
    QObject::connect(window, &MainWindow::virtualKeyboardRequested, app, &Application::virtualKeyboardRequested);
    QObject::connect(window, &MainWindow::enableSteamGameLauncherMode, app, &Application::enableSteamGameLauncherMode);
    QObject::connect(
        window, &MainWindow::disableSteamGameLauncherMode, app, &Application::disableSteamGameLauncherMode);
    // A request accepted here is answered later through Application::openStoreFinished, connected
    // above, which closes the round trip.
    QObject::connect(window, &MainWindow::openGameStorePage, app, &Application::openGameStorePage);
    QObject::connect(window, &MainWindow::openDlcStorePage, app, &Application::openDlcStorePage);
    QObject::connect(window, &MainWindow::downloadGoodie, app, &Application::downloadGoodie);
    QObject::connect(window, &MainWindow::openGoodiesDirectory, app, &Application::openGoodiesDirectory);
    QObject::connect(window, &MainWindow::detectUnlockedRewards, app, &Application::detectUnlockedRewards);
    QObject::connect(window, &MainWindow::gamepadNameChanged, app, &Application::gamepadNameChanged);
    QObject::connect(window, &MainWindow::launchGrimoval3ModsEditor, app, &Application::launchGrimoval3ModsEditor);
}

} // namespace zel::launcher
