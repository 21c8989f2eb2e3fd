#include "zel/launcher/MainWindow.h"

#include "zel/browser/ContentPolicy.h"
#include "zel/browser/RequestInterceptor.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/gamepad/GamepadManager.h"
#include "zel/launcher/Application.h"
#include "zel/launcher/PageIds.h"
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationWindowContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/AuthenticationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/ConfigurationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GameContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GamepadContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GoodiesContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/LogContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/MetricsContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/ModsContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/StoreContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/SystemContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/UserContext.h"
#include "zel/launcher_ui/BrowserWindow.h"
#include "zel/launcher_ui/GuiFailedToLoadPostMortemReport.h"
#include "zel/launcher_ui/WindowScaler.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/settings/LauncherSettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMoveEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtWebEngineWidgets/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDesktopWidget>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>

namespace zel::launcher {
namespace {

constexpr std::chrono::milliseconds screenChangeDelay{100};
constexpr std::chrono::milliseconds resizeSettleDelay{200};
const QColor steamDeckBackground{33, 33, 33, 255};

launcher_frontend::MinimumGameVersions toGameVersions(const std::map<environment::ZelGameId, std::string>& versions)
{
    launcher_frontend::MinimumGameVersions converted;
    for (const auto& [game, version] : versions) {
        converted.emplace(game, game_handling::GameVersion(QString::fromStdString(version)));
    }
    return converted;
}

std::string text(const QString& value)
{
    return value.toStdString();
}

} // namespace

Contexts makeContexts(QObject& parent, ContextInputs inputs)
{
    using namespace launcher_frontend;
    Contexts contexts;
    std::set<configuration::ExecutableDescription> executables;
    for (const QString& edition : inputs.editions) {
        executables.emplace(edition);
    }
    contexts.application = new ApplicationContext(inputs.language, inputs.clientId, inputs.variant, &parent);
    contexts.applicationWindow = new ApplicationWindowContext(&parent);
    contexts.authentication = new AuthenticationContext(inputs.useZelAuth, &parent);
    contexts.log = new LogContext(&parent);
    contexts.metrics = new MetricsContext(&parent);
    contexts.user = new UserContext(&parent);
    contexts.game = new GameContext(inputs.gameId.text(), QString::fromStdString(inputs.platform.value()),
        std::move(inputs.gameVersion), std::move(inputs.characterData), std::move(executables),
        std::move(inputs.editionName), &parent);
    contexts.mods = new ModsContext(toGameVersions(inputs.minimumGameVersions), &parent);
    contexts.store = new StoreContext(&parent);
    contexts.system = new SystemContext(inputs.isOnSteamDeck, &parent);
    contexts.gamepad = new GamepadContext(toVariantList(inputs.connectedControllers), &parent);
    contexts.configuration = new ConfigurationContext(&parent);
    contexts.goodies = new GoodiesContext(&parent);
    return contexts;
}

std::set<frontend_contexts::ContextRegistration> collectContextRegistrations(const QObject& owner)
{
    std::set<frontend_contexts::ContextRegistration> registrations;
    for (auto* context : owner.findChildren<frontend_contexts::FrontendContext*>()) {
        registrations.insert(context->registration());
    }
    return registrations;
}

QPoint centredPosition(const QSize& availableSize, const QSize& windowSize)
{
    return {(availableSize.width() - windowSize.width()) / 2, (availableSize.height() - windowSize.height()) / 2};
}

QRect centredScaledGeometry(const QSize& availableSize, const QSize& newSize)
{
    const QPoint position = centredPosition(availableSize, newSize);
    return {position.x(), std::max(position.y(), 0), newSize.width(), newSize.height()};
}

MainWindow::MainWindow(fundamentals::language::NivLanguage language, environment::ZelGameId initialGameId,
    fundamentals::SupportedPlatform platform, QString webStorageFolder, fundamentals::Optional<std::string> gameVersion,
    const std::map<environment::ZelGameId, std::string>& minimumGameVersions,
    fundamentals::Optional<game_handling::GameData> characterData,
    std::unique_ptr<gamepad::GamepadManager>& gamepadManager, std::set<QString> editions,
    fundamentals::Optional<QString> editionName, bool isOnSteamDeck, std::string_view clientId, bool useZelAuth,
    const fundamentals::SteadyClock& clock)
    : QMainWindow(nullptr, Qt::FramelessWindowHint)
    , m_screen(QGuiApplication::primaryScreen())
    , m_frontendLoadWatch(clock)
    , m_gameId(initialGameId.text())
    , m_platform(platform)
    , m_editions(editions)
    , m_isOnSteamDeck(isOnSteamDeck)
{
    ContextInputs inputs;
    inputs.language = language;
    inputs.gameId = std::move(initialGameId);
    inputs.platform = std::move(platform);
    inputs.gameVersion = std::move(gameVersion);
    inputs.minimumGameVersions = minimumGameVersions;
    inputs.characterData = std::move(characterData);
    inputs.connectedControllers = gamepadManager ? gamepadManager->connectedControllers() : QList<int>();
    inputs.editions = std::move(editions);
    inputs.editionName = std::move(editionName);
    inputs.isOnSteamDeck = isOnSteamDeck;
    inputs.clientId = std::string(clientId);
    inputs.useZelAuth = useZelAuth;
    {
        // Reading the variant may store a newly derived one.
        std::optional<QSettings> settings;
        settings::openLauncherSettings(settings, environment::launcherConfigDirectory());
        inputs.variant = settings::variant(*settings);
    }
    m_contexts = makeContexts(*this, std::move(inputs));
    m_requestInterceptor = std::make_unique<browser::RequestInterceptor>(
        browser::ContentPolicy(QCoreApplication::applicationDirPath() + QStringLiteral("/gui"), QStringList()));

    const std::string userAgent = environment::userAgent(QCoreApplication::applicationName().toStdString());
    m_browserWindow = new launcher_ui::BrowserWindow(this, normalisedSize, environment::guiUrl(), *m_requestInterceptor,
        collectContextRegistrations(*this), userAgent, webStorageFolder, this);

    if (auto current = currentScreen()) {
        m_screen.setScreen(current->screen());
        m_screen.connectScreen();
    }
    m_windowScaler = new launcher_ui::WindowScaler(m_screen, normalisedSize, this);
    m_windowScaler->connectScreen();

    m_screenChangeTimer = new QTimer(this);
    m_frontendLoadTimer = new QTimer(this);
    m_frontendLoadTimer->setObjectName(QStringLiteral("frontendLoadTimer"));
    setBaseSize(normalisedSize);

    connect(m_frontendLoadTimer, &QTimer::timeout, this, &MainWindow::onFrontendLoadTimeout, Qt::DirectConnection);
    m_frontendLoadTimer->setInterval(FrontendLoadWatch::timeout);
    m_frontendLoadTimer->setSingleShot(true);
    connect(m_screenChangeTimer, &QTimer::timeout, this, &MainWindow::detectScreenChange);
    m_screenChangeTimer->setSingleShot(true);

    connectContexts(gamepadManager.get());

    move(centredPosition(m_screen.availableSize(), size()));

    if (m_isOnSteamDeck) {
        logging::logInformation("Setting background to color due to being on SteamDeck.");
        m_browserWindow->webView()->page()->setBackgroundColor(steamDeckBackground);
    } else {
        logging::logInformation("Setting background to be transparent.");
        setAttribute(Qt::WA_TranslucentBackground);
        m_browserWindow->webView()->page()->setBackgroundColor(Qt::transparent);
    }
}

MainWindow::~MainWindow()
{
    logging::logTrace("Destroying the main window.");
    // The view uses the interceptor until it is gone, so it goes first.
    delete m_browserWindow;
    m_browserWindow = nullptr;
    delete takeCentralWidget();
}

void MainWindow::connectContexts(gamepad::GamepadManager* gamepadManager)
{
    using namespace launcher_frontend;
    auto* browser = m_browserWindow;

    auto* application = m_contexts.application;
    connect(application, &ApplicationContext::quitApplicationRequested, this, &QWidget::close);
    connect(application, &ApplicationContext::setUpFinished, this, &MainWindow::onWebChannelSetupFinished);
    connect(application, &ApplicationContext::frontendLoadSignaled, this, &MainWindow::onFrontendLoadFinished);
    connect(application, &ApplicationContext::languageChangeRequested, this, &MainWindow::languageChangeRequested);

    auto* applicationWindow = m_contexts.applicationWindow;
    connect(applicationWindow, &ApplicationWindowContext::addingDraggableRegionRequested, browser,
        &launcher_ui::BrowserWindow::addDraggableRegion);
    connect(applicationWindow, &ApplicationWindowContext::addingNonDraggableRegionRequested, browser,
        &launcher_ui::BrowserWindow::addNonDraggableRegion);
    connect(applicationWindow, &ApplicationWindowContext::clearingAllRegionsRequested, browser,
        &launcher_ui::BrowserWindow::clearAllRegions);
    connect(applicationWindow, &ApplicationWindowContext::hideWindow, this, &QWidget::hide);
    connect(applicationWindow, &ApplicationWindowContext::minimizeWindow, this, &QWidget::showMinimized);
    if (m_isOnSteamDeck) {
        connect(applicationWindow, &ApplicationWindowContext::showWindow, this, &QWidget::show);
    } else {
        connect(applicationWindow, &ApplicationWindowContext::showWindow, this, &MainWindow::onBringToFront);
    }
    connect(applicationWindow, &ApplicationWindowContext::resizeWindow, m_windowScaler,
        &launcher_ui::WindowScaler::onResizeWindow);
    connect(applicationWindow, &ApplicationWindowContext::virtualKeyboardRequested, this,
        &MainWindow::virtualKeyboardRequested);
    connect(this, &MainWindow::isActiveChanged, applicationWindow, &ApplicationWindowContext::setIsActive);
    connect(this, &MainWindow::virtualKeyboardInputFinished, applicationWindow,
        &ApplicationWindowContext::onVirtualKeyboardInputFinished);

    auto* authentication = m_contexts.authentication;
    connect(authentication, &AuthenticationContext::signInWithAuthorizationCodeRequested, this,
        &MainWindow::signInWithAuthorizationCodeRequested);
    connect(authentication, &AuthenticationContext::signOutRequested, this, &MainWindow::signOutRequested);
    connect(authentication, &AuthenticationContext::requestedToGetQrCode, this, &MainWindow::requestQrCode);
    connect(authentication, &AuthenticationContext::signInWithExternalBrowserRequested, this,
        &MainWindow::signInWithExternalBrowser);
    connect(authentication, &AuthenticationContext::cancelDeviceLoginRequested, this, &MainWindow::cancelDeviceLogin);
    connect(this, &MainWindow::accessTokenRefreshed, authentication, &AuthenticationContext::onAccessTokenRefreshed);
    connect(this, &MainWindow::signInFinished, authentication, &AuthenticationContext::onSignInFinished);
    connect(this, &MainWindow::signInStarted, authentication, &AuthenticationContext::onSignInStarted);
    connect(this, &MainWindow::signInCancelled, authentication, &AuthenticationContext::onSignInCancelled);
    connect(this, &MainWindow::signOutFinished, authentication, &AuthenticationContext::onSignOutFinished);
    connect(this, &MainWindow::signOutFailed, authentication, &AuthenticationContext::signOutFailed);
    connect(this, &MainWindow::qrCodeReceived, authentication, &AuthenticationContext::onQrCodeReceived);
    connect(this, &MainWindow::qrCodeRequestFailed, authentication, &AuthenticationContext::qrCodeRequestFailed);
    // The page learns the address before the system browser opens it.
    connect(this, &MainWindow::openInExternalBrowser, authentication, &AuthenticationContext::setDeviceLoginUrl);

    connect(browser, &launcher_ui::BrowserWindow::loadStarted, this, &MainWindow::onStartFrontendTimer);
    connect(browser, &launcher_ui::BrowserWindow::loadFinished, this, &MainWindow::onLoadFinished);
    connect(this, &MainWindow::openInExternalBrowser, browser, &launcher_ui::BrowserWindow::onOpenInExternalBrowser);

    auto* game = m_contexts.game;
    connect(game, &GameContext::launchInitialGameRequested, this, &MainWindow::relayLaunchInitialGame);
    connect(game, &GameContext::launchNonInitialGameRequested, this, &MainWindow::relayLaunchNonInitialGame);
    connect(this, &MainWindow::launchFailed, game, &GameContext::onLaunchFailed);
    connect(this, &MainWindow::gamesDetected, game, &GameContext::onGamesDetected);
    connect(this, &MainWindow::lastPlayedChanged, game, &GameContext::onLastPlayedChanged);

    auto* store = m_contexts.store;
    connect(store, &StoreContext::openGameStorePageRequested, this, &MainWindow::relayOpenGameStorePage);
    connect(store, &StoreContext::openDlcStorePageRequested, this, &MainWindow::relayOpenDlcStorePage);
    connect(this, &MainWindow::openStoreFinished, store, &StoreContext::openStoreFinished);

    connect(m_contexts.metrics, &MetricsContext::frontendMetricsDataReceived, this,
        &MainWindow::frontendMetricsDataReceived);

    auto* mods = m_contexts.mods;
    connect(mods, &ModsContext::modsEnabledChangeRequested, this, &MainWindow::relayModsEnabledChangeRequested);
    connect(mods, &ModsContext::modsDeployAbortRequested, this, &MainWindow::modsDeployAbortRequested);
    connect(mods, &ModsContext::openModsErrorLogRequested, this, &MainWindow::openModsErrorLog);
    connect(mods, &ModsContext::launchGrimoval3ModsEditorRequested, this, &MainWindow::launchGrimoval3ModsEditor);
    connect(this, &MainWindow::modsEnabledChanged, mods, &ModsContext::onModsEnabledChanged);
    connect(this, &MainWindow::modsDeployStarted, mods, &ModsContext::modsDeployStarted);
    connect(this, &MainWindow::modsDeployProgress, mods, &ModsContext::modsDeployProgress);
    connect(this, &MainWindow::modsDeploySucceeded, mods, &ModsContext::modsDeploySucceeded);
    connect(this, &MainWindow::modsDeployFailed, mods, &ModsContext::modsDeployFailed);
    connect(this, &MainWindow::minVersionsDetected, mods, &ModsContext::onMinGameVersionChanged);

    connect(this, &MainWindow::onlineStatusChanged, m_contexts.system, &SystemContext::setOnlineState);

    connect(
        this, &MainWindow::movedToAnotherScreen, m_windowScaler, &launcher_ui::WindowScaler::onMovedToAnotherScreen);
    connect(m_windowScaler, &launcher_ui::WindowScaler::windowScaled, this, &MainWindow::onWindowScaled);
    connect(
        m_windowScaler, &launcher_ui::WindowScaler::windowScaled, browser, &launcher_ui::BrowserWindow::onWindowScaled);

    auto* gamepad = m_contexts.gamepad;
    connect(
        gamepad, &GamepadContext::enableSteamGameLauncherModeRequested, this, &MainWindow::enableSteamGameLauncherMode);
    connect(gamepad, &GamepadContext::disableSteamGameLauncherModeRequested, this,
        &MainWindow::disableSteamGameLauncherMode);
    connect(gamepad, &GamepadContext::gamepadNameChangeRequested, this, &MainWindow::gamepadNameChanged);
    connect(this, &MainWindow::settingSteamGameLauncherModeSucceeded, gamepad,
        &GamepadContext::settingSteamGameLauncherModeSucceeded);
    connect(this, &MainWindow::settingSteamGameLauncherModeFailed, gamepad,
        &GamepadContext::settingSteamGameLauncherModeFailed);
    if (gamepadManager != nullptr) {
        connectGamepadManager(*gamepadManager, *gamepad);
    }

    auto* goodies = m_contexts.goodies;
    connect(goodies, &GoodiesContext::downloadGoodieRequested, this, &MainWindow::relayDownloadGoodie);
    connect(goodies, &GoodiesContext::openGoodiesDirectoryRequested, this, &MainWindow::relayOpenGoodiesDirectory);
    connect(goodies, &GoodiesContext::detectUnlockedRewardsRequested, this, &MainWindow::relayDetectUnlockedRewards);
    connect(this, &MainWindow::downloadGoodieFinished, goodies, &GoodiesContext::downloadGoodieFinishedReceived);
    connect(this, &MainWindow::unlockedRewards, goodies, &GoodiesContext::unlockedRewards);

    // After the authentication context's, so that the page sees the state before the user.
    auto* user = m_contexts.user;
    connect(this, &MainWindow::signInFinished, user, &UserContext::onSignInFinished);
    connect(this, &MainWindow::signOutFinished, user, &UserContext::onSignOutFinished);
}

void MainWindow::relayLaunchInitialGame(const configuration::ExecutableDescription& description)
{
    if (!m_editions.contains(description.text())) {
        logging::logError("Refused to launch the unknown edition '{}' of the initial game.", text(description.text()));
        emit launchFailed(m_platform, environment::ZelGameId(m_gameId));
        return;
    }
    emit launchInitialGame(description);
}

void MainWindow::relayLaunchNonInitialGame(
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game)
{
    if (!isKnownPlatform(platform) || !isKnownGame(game)) {
        logging::logError(
            "Refused to launch the unknown game '{}' on the platform '{}'.", text(game.text()), platform.value());
        emit launchFailed(platform, game);
        return;
    }
    emit launchNonInitialGame(platform, game);
}

void MainWindow::relayOpenGameStorePage(
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game)
{
    if (!isKnownPlatform(platform) || !isKnownGame(game)) {
        logging::logError("Refused to open the store page of the unknown game '{}' on the platform '{}'.",
            text(game.text()), platform.value());
        emit openStoreFinished(false);
        return;
    }
    emit openGameStorePage(platform, game);
}

void MainWindow::relayOpenDlcStorePage(
    const fundamentals::SupportedPlatform& platform, const environment::ZelDlcId& dlc)
{
    if (!isKnownPlatform(platform) || !isKnownDlc(dlc)) {
        logging::logError("Refused to open the store page of the unknown DLC '{}' on the platform '{}'.",
            text(dlc.text()), platform.value());
        emit openStoreFinished(false);
        return;
    }
    emit openDlcStorePage(platform, dlc);
}

void MainWindow::relayModsEnabledChangeRequested(const environment::ZelGameId& gameId, bool isSet)
{
    if (!isKnownGame(gameId)) {
        logging::logError("Refused to change the mods switch of the unknown game '{}'.", text(gameId.text()));
        return;
    }
    emit modsEnabledChangeRequested(gameId, isSet);
}

void MainWindow::relayDownloadGoodie(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie)
{
    if (!isKnownGame(game) || !isKnownGoodie(goodie)) {
        logging::logError(
            "Refused to download the unknown goodie '{}' of the game '{}'.", text(goodie.text()), text(game.text()));
        emit downloadGoodieFinished(game, goodie, false);
        return;
    }
    emit downloadGoodie(game, goodie);
}

void MainWindow::relayOpenGoodiesDirectory(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie)
{
    if (!isKnownGame(game) || !isKnownGoodie(goodie)) {
        logging::logError("Refused to open the folder of the unknown goodie '{}' of the game '{}'.",
            text(goodie.text()), text(game.text()));
        return;
    }
    emit openGoodiesDirectory(game, goodie);
}

void MainWindow::relayDetectUnlockedRewards(const environment::ZelGameId& game)
{
    if (!isKnownGame(game)) {
        logging::logError("Refused to detect the unlocked rewards of the unknown game '{}'.", text(game.text()));
        emit unlockedRewards({});
        return;
    }
    emit detectUnlockedRewards(game);
}

void MainWindow::onWindowScaled(const QSize& newSize, double, bool shouldCenter)
{
    if (!shouldCenter) {
        resize(newSize);
        return;
    }
    setGeometry(centredScaledGeometry(m_screen.availableSize(), newSize));
}

void MainWindow::onStartFrontendTimer()
{
    if (!m_frontendLoadWatch.loadStarted()) {
        logging::logDebug("Frontend load has already been signaled, won't start the fallback timeout.");
        return;
    }
    logging::logDebug("Starting frontend load timer ({} seconds).", FrontendLoadWatch::timeout.count());
    m_frontendLoadTimer->start(FrontendLoadWatch::timeout);
}

void MainWindow::onOnlineStatusChanged(OnlineStatus onlineStatus)
{
    emit onlineStatusChanged(onlineStatus);
}

void MainWindow::onBringToFront()
{
    logging::logDebug("Bringing the main window to the front.");
    const Qt::WindowFlags flags = windowFlags();
    setWindowFlags(flags | Qt::WindowStaysOnTopHint);
    show();
    setWindowFlags(flags);
    show();
    activateWindow();
}

void MainWindow::onWebChannelSetupFinished()
{
    logging::logDebug("WebChannel setup finished.");
}

void MainWindow::onFrontendLoadFinished()
{
    logging::logInformation("The GUI was loaded successfully.");
    m_frontendLoadWatch.pageSignalled();
    m_frontendLoadTimer->stop();
    emit frontEndLoadSucceeded();
}

void MainWindow::onFrontendLoadTimeout()
{
    if (const auto left = m_frontendLoadWatch.remaining(); m_frontendLoadWatch.isRunning() && left.count() > 0) {
        // A coarse timer may fire a little early: wait for the rest.
        m_frontendLoadTimer->start(left);
        return;
    }
    const auto outcome = m_frontendLoadWatch.timerExpired();
    if (!outcome.report) {
        return;
    }
    logging::logError(
        "Frontend load timed out after {} seconds, will launch the game.", FrontendLoadWatch::timeout.count());
    scheduleReport(fmt::format("Frontend load timed out after {} seconds.", FrontendLoadWatch::timeout.count()));
    if (outcome.fail) {
        emit frontEndLoadFailed();
    }
}

void MainWindow::onLoadFinished(bool success)
{
    logging::logTrace("Page load finished was successful {}.", success);
    const auto outcome = m_frontendLoadWatch.loadFinished(success);
    if (outcome.report) {
        scheduleReport("Frontend page load failed.");
    }
    if (outcome.fail) {
        emit frontEndLoadFailed();
    }
}

void MainWindow::scheduleReport(const std::string& failureReason)
{
    if (auto* sender = problem_reports::ProblemReportSender::instance()) {
        (void)sender->scheduleReport(launcher_ui::GuiFailedToLoadPostMortemReport(failureReason, text(m_gameId)));
    }
}

std::unique_ptr<launcher_ui::QScreenProxy> MainWindow::currentScreen() const
{
    const int number = QApplication::desktop()->screenNumber(this);
    if (number == -1) {
        logging::logDebug("Application window is off-screen.");
        return std::make_unique<launcher_ui::QScreenProxy>(m_screen.screen());
    }
    const auto screens = QGuiApplication::screens();
    if (number >= screens.size()) {
        return std::make_unique<launcher_ui::QScreenProxy>(m_screen.screen());
    }
    return std::make_unique<launcher_ui::QScreenProxy>(screens.at(number));
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    if (currentScreen()->name() != m_screen.name()) {
        m_screenChangeTimer->start(screenChangeDelay);
    }
    QMainWindow::moveEvent(event);
}

void MainWindow::detectScreenChange()
{
    const auto current = currentScreen();
    if (current->name() == m_screen.name()) {
        return;
    }
    launcher_ui::QScreenProxy oldScreen(m_screen.screen());
    m_screen.setScreen(current->screen());
    m_screen.connectScreen();
    emit movedToAnotherScreen(oldScreen, m_screen);
    logging::logDebug("Main window moved to display '{}'.", text(m_screen.name()));
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    logging::logDebug("Resize event received, new size: {}, old size: {}", event->size(), event->oldSize());
    m_browserWindow->resizeTimer()->start(resizeSettleDelay);
}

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
    QObject::connect(app, &Application::bringToFront, window, &MainWindow::onBringToFront);

    // Requests from the page.
    QObject::connect(
        window, &MainWindow::signInWithAuthorizationCodeRequested, app, &Application::onSignInWithAuthorizationCode);
    QObject::connect(window, &MainWindow::launchInitialGame, app, &Application::onLaunchInitialGame);
    QObject::connect(window, &MainWindow::signOutRequested, app, &Application::onSignOutRequested);
    QObject::connect(
        window, &MainWindow::frontendMetricsDataReceived, app, &Application::onFrontendMetricsDataReceived);
    QObject::connect(window, &MainWindow::languageChangeRequested, app, &Application::onLanguageChangeRequested);
    QObject::connect(window, &MainWindow::launchNonInitialGame, app, &Application::launchNonInitialGame);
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
    QObject::connect(window, &MainWindow::openGameStorePage, app, &Application::openGameStorePage);
    QObject::connect(window, &MainWindow::openDlcStorePage, app, &Application::openDlcStorePage);
    QObject::connect(window, &MainWindow::downloadGoodie, app, &Application::downloadGoodie);
    QObject::connect(window, &MainWindow::openGoodiesDirectory, app, &Application::openGoodiesDirectory);
    QObject::connect(window, &MainWindow::detectUnlockedRewards, app, &Application::detectUnlockedRewards);
    QObject::connect(window, &MainWindow::gamepadNameChanged, app, &Application::gamepadNameChanged);
    QObject::connect(window, &MainWindow::launchGrimoval3ModsEditor, app, &Application::launchGrimoval3ModsEditor);
}

} // namespace zel::launcher
