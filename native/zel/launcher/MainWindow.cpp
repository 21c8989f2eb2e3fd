/*
 * Builds the launcher's window around a web page and keeps both fitted to the screen the window is
 * on. The constructor works in a fixed order: contexts first, then the browser window that takes
 * their registrations, then the scaler, the timers and the connections. Page-load events pass
 * through m_frontendLoadWatch, which decides whether a problem report is scheduled and whether
 * failure is signalled. Moves start a delayed screen check, which updates m_screen and signals the
 * scaler; the scaler's sizes come back through onWindowScaled.
 */
#include "zel/launcher/MainWindow.h"

#include "zel/browser/ContentPolicy.h"
#include "zel/browser/RequestInterceptor.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/gamepad/GamepadManager.h"
#include "zel/launcher/MainWindowRelays.h"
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
#include "zel/threads/UiThread.h"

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
#include <utility>

namespace zel::launcher {
namespace {

// Counted from the last move event that found the window on another screen, since each such event
// restarts the timer.
constexpr std::chrono::milliseconds screenChangeDelay{100};
constexpr std::chrono::milliseconds resizeSettleDelay{200};
const QColor steamDeckBackground{33, 33, 33, 255};

// Keeps the keys and wraps each version text in a GameVersion. Keys of a map are unique, so
// emplace drops nothing; an empty map gives an empty result.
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

// Takes over the page's inputs, with the gamepad manager's connected controllers.
ContextInputs contextInputs(MainWindowSettings& from)
{
    // Leaves from.page moved from: whatever the constructor still needs of it must be copied
    // before this call.
    ContextInputs inputs = std::move(from.page);
    inputs.connectedControllers
        = from.gamepadManager != nullptr ? from.gamepadManager->connectedControllers() : QList<int>();
    return inputs;
}

} // namespace

// The returned struct holds plain pointers; the parent owns the objects and deletes them with its
// other children. The inputs are taken by value because several of them are moved into the game
// context.
Contexts makeContexts(QObject& parent, ContextInputs inputs)
{
    using namespace launcher_frontend;
    Contexts contexts;
    // A set, so editions whose descriptions compare equal end up as one entry.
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
    // findChildren searches the whole tree below the owner by type, so a context is found here
    // only if it was already created with a parent in that tree.
    for (auto* context : owner.findChildren<frontend_contexts::FrontendContext*>()) {
        registrations.insert(context->registration());
    }
    return registrations;
}

// Halves the space left over on each axis. A 1000 x 800 window on 1920 x 1080 stands at (460,
// 140); on 1280 x 720 it stands at (140, -40).
QPoint centredPosition(const QSize& availableSize, const QSize& windowSize)
{
    return {(availableSize.width() - windowSize.width()) / 2, (availableSize.height() - windowSize.height()) / 2};
}

QRect centredScaledGeometry(const QSize& availableSize, const QSize& newSize)
{
    const QPoint position = centredPosition(availableSize, newSize);
    // Only the top is limited. For 1000 x 800 on 1280 x 720 the top of -40 becomes 0, while on a
    // screen 800 wide the left side stays at -100.
    return {position.x(), std::max(position.y(), 0), newSize.width(), newSize.height()};
}

MainWindow::MainWindow(MainWindowSettings settings, const fundamentals::SteadyClock& clock)
    : QMainWindow(nullptr, Qt::FramelessWindowHint)
    , m_screen(QGuiApplication::primaryScreen())
    , m_frontendLoadWatch(clock)
    , m_gameId(settings.page.gameId.text())
{
    threads::expectUiThread();
    // Copied now, like the Steam Deck flag, because contextInputs below moves the page's inputs
    // out of the settings.
    const RelayedGame relayedGame{settings.page.gameId, settings.page.platform, settings.page.editions};
    const bool isOnSteamDeck = settings.page.isOnSteamDeck;
    m_contexts = makeContexts(*this, contextInputs(settings));
    // Must exist before the browser window, which is given a reference to it.
    m_requestInterceptor = std::make_unique<browser::RequestInterceptor>(
        browser::ContentPolicy(QCoreApplication::applicationDirPath() + QStringLiteral("/gui"), QStringList()));

    const std::string userAgent = environment::userAgent(QCoreApplication::applicationName().toStdString());
    // The contexts already hang below this window, so collectContextRegistrations finds them; a
    // context created later would be absent from the registrations passed here.
    m_browserWindow = new launcher_ui::BrowserWindow(this, normalisedSize, environment::guiUrl(), *m_requestInterceptor,
        collectContextRegistrations(*this), userAgent, settings.webStorageFolder, this);

    // m_screen starts as the primary screen, which currentScreen falls back to. It is settled here
    // before the scaler is built on it.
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

    // The timer is only a fallback for a page that never reports itself loaded. It fires once per
    // start, and onFrontendLoadTimeout starts it again when it came too early.
    connect(m_frontendLoadTimer, &QTimer::timeout, this, &MainWindow::onFrontendLoadTimeout, Qt::DirectConnection);
    m_frontendLoadTimer->setInterval(m_frontendLoadWatch.limit());
    m_frontendLoadTimer->setSingleShot(true);
    connect(m_screenChangeTimer, &QTimer::timeout, this, &MainWindow::detectScreenChange);
    // Single shot, so a burst of moves leads to one check after the last restart.
    m_screenChangeTimer->setSingleShot(true);

    connectWindow();
    connectContexts(*this, relayedGame, isOnSteamDeck, settings.gamepadManager);

    move(centredPosition(m_screen.availableSize(), size()));

    if (isOnSteamDeck) {
        logging::logInformation("Setting background to color due to being on SteamDeck.");
        m_browserWindow->webView()->page()->setBackgroundColor(steamDeckBackground);
    } else {
        // Transparency takes both settings: the window must allow a translucent background and the
        // page must not paint an opaque one. The Steam Deck branch uses a solid page colour
        // instead.
        logging::logInformation("Setting background to be transparent.");
        setAttribute(Qt::WA_TranslucentBackground);
        m_browserWindow->webView()->page()->setBackgroundColor(Qt::transparent);
    }
}

// Members are destroyed after this body and Qt children later still, in the base class. Left to
// its parent, the browser window would therefore outlive m_requestInterceptor, which is why it is
// deleted by hand.
MainWindow::~MainWindow()
{
    logging::logTrace("Destroying the main window.");
    // The view uses the interceptor until it is gone, so it goes first.
    delete m_browserWindow;
    m_browserWindow = nullptr;
    // takeCentralWidget hands over ownership, and returns null when no central widget is set,
    // which delete accepts.
    delete takeCentralWidget();
}

// The page's own signal, frontendLoadSignaled, counts as success. The browser's loadStarted starts
// the fallback timer, and its loadFinished is passed to the load watch.
void MainWindow::connectWindow()
{
    auto* application = m_contexts.application;
    connect(application, &launcher_frontend::ApplicationContext::setUpFinished, this,
        &MainWindow::onWebChannelSetupFinished);
    connect(application, &launcher_frontend::ApplicationContext::frontendLoadSignaled, this,
        &MainWindow::onFrontendLoadFinished);
    connect(m_browserWindow, &launcher_ui::BrowserWindow::loadStarted, this, &MainWindow::onStartFrontendTimer);
    connect(m_browserWindow, &launcher_ui::BrowserWindow::loadFinished, this, &MainWindow::onLoadFinished);

    connect(
        this, &MainWindow::movedToAnotherScreen, m_windowScaler, &launcher_ui::WindowScaler::onMovedToAnotherScreen);
    // The window takes its new size before the page its zoom.
    connect(m_windowScaler, &launcher_ui::WindowScaler::windowScaled, this, &MainWindow::onWindowScaled);
    connect(m_windowScaler, &launcher_ui::WindowScaler::windowScaled, m_browserWindow,
        &launcher_ui::BrowserWindow::onWindowScaled);
}

// The scaling factor is not used here: the browser window receives it from the same signal.
// Without centring the window is only resized and keeps its position.
void MainWindow::onWindowScaled(const QSize& newSize, double, bool shouldCenter)
{
    threads::expectUiThread();
    if (!shouldCenter) {
        resize(newSize);
        return;
    }
    setGeometry(centredScaledGeometry(m_screen.availableSize(), newSize));
}

void MainWindow::onStartFrontendTimer()
{
    threads::expectUiThread();
    // The watch refuses the start once the page has signalled, so a later load of the page does
    // not set the timer again.
    if (!m_frontendLoadWatch.loadStarted()) {
        logging::logDebug("Frontend load has already been signaled, won't start the fallback timeout.");
        return;
    }
    logging::logDebug("Starting frontend load timer ({} seconds).", m_frontendLoadWatch.limit().count());
    m_frontendLoadTimer->start(m_frontendLoadWatch.limit());
}

void MainWindow::onOnlineStatusChanged(launcher_application::OnlineStatus onlineStatus)
{
    threads::expectUiThread();
    emit onlineStatusChanged(onlineStatus);
}

// Raises the window by making it stay on top for a moment, then restoring the saved flags so that
// it does not remain above other windows. setWindowFlags hides the window, hence a show after each
// call.
void MainWindow::onBringToFront()
{
    threads::expectUiThread();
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
    threads::expectUiThread();
    logging::logDebug("WebChannel setup finished.");
}

void MainWindow::onFrontendLoadFinished()
{
    threads::expectUiThread();
    logging::logInformation("The GUI was loaded successfully.");
    // The watch is told before the timer stops, and both happen before the signal goes out, so
    // receivers find the load already settled.
    m_frontendLoadWatch.pageSignalled();
    m_frontendLoadTimer->stop();
    emit frontEndLoadSucceeded();
}

void MainWindow::onFrontendLoadTimeout()
{
    threads::expectUiThread();
    // With a limit of 15 seconds, a timer that fires after 14.9 restarts for the remaining 0.1.
    // Once the watch no longer runs, this branch is passed over and timerExpired decides.
    if (const auto left = m_frontendLoadWatch.remaining(); m_frontendLoadWatch.isRunning() && left.count() > 0) {
        // A coarse timer may fire a little early: wait for the rest.
        m_frontendLoadTimer->start(left);
        return;
    }
    // Without a report the method ends here, and no failure is signalled either.
    const auto outcome = m_frontendLoadWatch.timerExpired();
    if (!outcome.report) {
        return;
    }
    logging::logError(
        "Frontend load timed out after {} seconds, will launch the game.", m_frontendLoadWatch.limit().count());
    scheduleReport(fmt::format("Frontend load timed out after {} seconds.", m_frontendLoadWatch.limit().count()));
    if (outcome.fail) {
        emit frontEndLoadFailed();
    }
}

void MainWindow::onLoadFinished(bool success)
{
    threads::expectUiThread();
    logging::logTrace("Page load finished was successful {}.", success);
    // The report and the failure are tested separately here, unlike in the timeout, so either can
    // happen without the other. The fallback timer is not stopped; a later timeout asks the watch
    // again.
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
    // Without a sender the report is dropped silently; the callers signal the failure regardless
    // of that.
    if (auto* sender = problem_reports::ProblemReportSender::instance()) {
        (void)sender->scheduleReport(launcher_ui::GuiFailedToLoadPostMortemReport(failureReason, text(m_gameId)));
    }
}

// Returns a new proxy each time and never null. When the desktop gives no usable number it answers
// with the screen in m_screen, so callers comparing names see no change and an off-screen window
// starts no rescaling.
std::unique_ptr<launcher_ui::QScreenProxy> MainWindow::currentScreen() const
{
    const int number = QApplication::desktop()->screenNumber(this);
    if (number == -1) {
        logging::logDebug("Application window is off-screen.");
        return std::make_unique<launcher_ui::QScreenProxy>(m_screen.screen());
    }
    const auto screens = QGuiApplication::screens();
    // The number and the list come from two different sources, so the index is checked: number 2
    // with two screens falls back to the known one.
    if (number >= screens.size()) {
        return std::make_unique<launcher_ui::QScreenProxy>(m_screen.screen());
    }
    return std::make_unique<launcher_ui::QScreenProxy>(screens.at(number));
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    threads::expectUiThread();
    // Only starts the timer. During a drag across screens the events keep pushing the check back,
    // so the page is not rescaled at every step.
    if (currentScreen()->name() != m_screen.name()) {
        m_screenChangeTimer->start(screenChangeDelay);
    }
    QMainWindow::moveEvent(event);
}

void MainWindow::detectScreenChange()
{
    threads::expectUiThread();
    const auto current = currentScreen();
    // Looks again because the window may have returned to its old screen during the delay; then
    // nothing is signalled.
    if (current->name() == m_screen.name()) {
        return;
    }
    // The old screen must be captured before setScreen replaces it. This proxy is a local passed
    // by reference, so receivers may use it only while the signal is being delivered.
    launcher_ui::QScreenProxy oldScreen(m_screen.screen());
    m_screen.setScreen(current->screen());
    m_screen.connectScreen();
    emit movedToAnotherScreen(oldScreen, m_screen);
    logging::logDebug("Main window moved to display '{}'.", text(m_screen.name()));
}

// Restarts the browser window's resize timer at each event, so during a continuous resize it does
// not run out until 200 milliseconds have passed without another one.
void MainWindow::resizeEvent(QResizeEvent* event)
{
    threads::expectUiThread();
    logging::logDebug("Resize event received, new size: {}, old size: {}", event->size(), event->oldSize());
    m_browserWindow->resizeTimer()->start(resizeSettleDelay);
}

} // namespace zel::launcher
