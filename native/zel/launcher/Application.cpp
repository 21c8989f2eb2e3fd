#include "zel/launcher/Application.h"

#include "platform/steam_sdk/SteamSdk.h"
#include "zel/environment/LanguageDetection.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/Uuid.h"
#include "zel/game_handling/GameVersionDetection.h"
#include "zel/gamepad/GamepadManager.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpClientManager.h"
#include "zel/launcher/GameHandler.h"
#include "zel/launcher/GameLaunchController.h"
#include "zel/launcher/GoodieDownloader.h"
#include "zel/launcher/InitialGameLaunch.h"
#include "zel/launcher/LauncherUpdateScheduler.h"
#include "zel/launcher/ModsDetector.h"
#include "zel/launcher/ModsManager.h"
#include "zel/launcher/RewardsHandler.h"
#include "zel/launcher/ShutdownController.h"
#include "zel/launcher/StoreHandler.h"
#include "zel/launcher_metrics/MetricsManager.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/steam_sdk/SteamApi.h"
#include "zel/steam_sdk/SteamApiUtils.h"
#include "zel/threads/UiThread.h"

#include <QtCore/QTimer>

#include <exception>

namespace zel::launcher {
namespace {

const QString launcherName = QStringLiteral("ZELlauncher");
const std::string instanceHeader = "X-Instance";
constexpr std::chrono::seconds defaultQuitDelay{5};
constexpr std::chrono::milliseconds processDataInterval{100};
constexpr std::chrono::milliseconds gameDetectionDelay{500};

bool isLegacyAccountGame(const environment::ZelGameId& gameId)
{
    return gameId == environment::game_ids::tallis || gameId == environment::game_ids::tallisLoneSeer;
}

const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}

} // namespace

AuthenticatorKind authenticatorKind(const environment::ZelGameId& initialGameId)
{
    return isLegacyAccountGame(initialGameId) ? AuthenticatorKind::LegacyNiv : AuthenticatorKind::Zel;
}

// --- Members whose services are not part of this program yet -----------------------------------
// The group store SDK holder, the authenticator (with its token refresher,
// its executor and its access-token timer) and the Epic platform tick are filled in here and in
// tickParts once those services exist.
namespace {

http::internals::TokenRefresher pendingTokenRefresher()
{
    return [](http::RequestSender&, const std::string&, std::string_view, std::string_view,
               const fundamentals::Optional<std::string>&) { return http::AuthenticationTokens(); };
}

void makeAuthenticator(AuthenticatorKind kind)
{
    if (kind == AuthenticatorKind::LegacyNiv) {
        logging::logInformation("Using the legacy NIV authenticator.");
    }
}

} // namespace
// -------------------------------------------------------------------------------------------------

Application::Application(int& argc, char** argv, const Clock* clock)
    : QApplication(argc, argv)
    , m_options(launcher_application::parseLauncherOptions(QCoreApplication::arguments()))
    , m_configuration(
          configuration::readLauncherConfiguration(configuration::gameFolder(m_options.gameDirectory.hasValue()
                  ? fundamentals::Optional<std::string>(m_options.gameDirectory.value().text())
                  : fundamentals::Optional<std::string>())))
    , m_clock(clock != nullptr ? *clock : m_steadyClock)
    , m_authenticatorKind(authenticatorKind(m_configuration.initialGameId))
    , m_executor("Application executor", 3)
{
    const QString gameDirectory = m_options.gameDirectory.hasValue()
        ? QString::fromStdString(m_options.gameDirectory.value().text())
        : QString();

    settings::openLauncherSettings(m_settings, environment::launcherConfigDirectory());

    if (m_configuration.platform == fundamentals::platforms::steam) {
        if (auto steamApi = steam_sdk::initialiseSteamApi(); steamApi.hasValue()) {
            m_steamApi = std::make_unique<fundamentals::NamedDeferredAction>(std::move(steamApi.value()));
            m_steamApiUtils = steam_sdk::createSteamApiUtils(true, m_options.debugIsOnSteamDeck, this).release();
        }
    }

    m_processDataTimer = new QTimer(this);
    m_httpClientManager = new http::HttpClientManager(std::string_view(), std::string_view(), 0,
        fundamentals::Optional<http::BytesPerSecond>(), m_pause, m_sleepController, 1,
        fundamentals::Optional<std::string>(), environment::userAgent(launcherName.toStdString()),
        pendingTokenRefresher(), this);
    m_internetMonitor = new InternetMonitor(this);

    m_sessionIdentifier
        = m_options.sessionIdentifier.hasValue() ? m_options.sessionIdentifier.value() : fundamentals::generateUuid();

    m_metricsManager = std::make_unique<launcher_metrics::MetricsManager>(
        settings::instanceId(*m_settings).toStdString(), *m_httpClientManager, m_sessionIdentifier.toStdString(),
        m_authenticatorKind == AuthenticatorKind::LegacyNiv);

    makeAuthenticator(m_authenticatorKind);

    m_shutdownController = new ShutdownController(
        m_options.quitDelay.hasValue() ? std::chrono::seconds(m_options.quitDelay.value()) : defaultQuitDelay, this);
    m_gameLaunchController = new GameLaunchController(
        m_configuration.initialGameId, gameDirectory, m_configuration.executables, m_options.unknownArguments, this);

    const qint64 lastCheck = m_settings->value(settings::lastUpdateCheckKey, qint64{0}).toLongLong();
    m_updateScheduler = std::make_unique<LauncherUpdateScheduler>(
        std::chrono::system_clock::time_point(std::chrono::seconds(lastCheck)),
        QStringLiteral("%1%2=%3").arg(
            QStringLiteral("--"), QStringLiteral("updater-session-identifier"), m_sessionIdentifier));

    m_gamepadManager = std::make_unique<gamepad::GamepadManager>();
    m_gameHandler = new GameHandler(
        gameDirectory, m_configuration.platform, m_configuration.initialGameId, m_configuration.editions, this);
    m_modsDetector = new ModsDetector(gameDirectory, this);
    m_modsManager = new ModsManager(gameDirectory, this);

    m_userIdProvider = [this] {
        std::uint64_t userId = 0;
        if (m_httpClientManager->isAuthenticated()) {
            userId = m_httpClientManager->userId();
        } else if (const auto lastKnown = settings::lastKnownUserId(*m_settings); lastKnown.hasValue()) {
            userId = lastKnown.value();
        }
        logging::logDebug("User ID provider will return '{}'.", userId);
        return userId;
    };

    // The initial game's launch with its store adjustment and mods deployment.
    m_initialGameLaunch
        = new InitialGameLaunch(InitialGameLaunch::Parts{m_configuration.platform, m_configuration.initialGameId,
                                    m_gameLaunchController, m_modsDetector, m_modsManager, &m_executor, &*m_settings,
                                    m_userIdProvider, [this] { return isOnSteamDeck(); }, {}},
            this);

    m_storeHandler = new StoreHandler(m_steamApiUtils, this);
    m_goodieDownloader = new GoodieDownloader(*m_httpClientManager, usesMakerAccount(), this);
    m_rewardsHandler = new RewardsHandler(*m_httpClientManager, m_executor, this);

    logging::logInformation("ZELlauncher launched in: headless={}, VHZLa={}, initial game {}.",
        yesNo(m_options.headless), yesNo(usesMakerAccount()), m_configuration.initialGameId.text().toStdString());

    if (auto* sender = problem_reports::ProblemReportSender::instance()) {
        sender->registerValueProvider(instanceHeader,
            [this] { return fundamentals::Optional<std::string>(settings::instanceId(*m_settings).toStdString()); });
    }

    setOrganizationName(QString::fromStdString(service_library::vessaCompanyName));
    setOrganizationDomain(QStringLiteral("Varnholt ZEL"));
    if (m_options.seleniumChromiumVersion.hasValue()) {
        // The embedded browser then presents itself to a test driver as that browser version.
        setApplicationName(QStringLiteral("Chrome"));
        setApplicationVersion(m_options.seleniumChromiumVersion.value());
    } else {
        setApplicationName(launcherName);
        setApplicationVersion(QString::fromStdString(service_library::applicationVersion().toString(true)));
    }
    setQuitOnLastWindowClosed(true);

    http::loadCertificatesOnce(environment::certificatesPath());
    threads::recordUiThread();

    connectMembers();
    m_processDataTimer->start(processDataInterval);

    chooseInitialLanguage();

    QTimer::singleShot(0, this, [this] {
        if (m_startAbandoned) {
            return;
        }
        if (m_options.headless) {
            launchHeadlessGame();
        } else {
            scheduleGameDetection();
        }
    });
}

Application::~Application()
{
    logging::logTrace("Destroyed launcher application.");
    if (auto* sender = problem_reports::ProblemReportSender::instance()) {
        try {
            sender->unregisterValueProvider(instanceHeader);
        } catch (const std::exception& error) {
            // The sender came after the application was built; it has nothing of ours.
            logging::logDebug("{}", error.what());
        }
    }
    m_userIdProvider = nullptr;
    m_executor.shutdown();
    // The HTTP client's threads read the pause signal and the sleep controller, members that go
    // before the Qt children would: the client and those that send through it go first.
    delete m_goodieDownloader;
    m_goodieDownloader = nullptr;
    delete m_rewardsHandler;
    m_rewardsHandler = nullptr;
    if (m_metricsManager) {
        m_metricsManager->executor().shutdown();
        logging::logInformation("Successfully shut down the metrics system.");
        m_metricsManager.reset();
    }
    delete m_httpClientManager;
    m_httpClientManager = nullptr;
    m_gamepadManager.reset();
    m_updateScheduler.reset();
    m_steamApi.reset();
    m_settings.reset();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        logging::logCritical("Error while processing event. {}", error.what());
        return true;
    }
}

bool Application::isOnSteamDeck() const
{
    // The Steam utilities answer for the debug flag too; without them only the flag counts.
    return m_options.debugIsOnSteamDeck;
}

bool Application::usesMakerAccount() const
{
    return !isLegacyAccountGame(m_configuration.initialGameId);
}

configuration::ExecutableDescription Application::fallbackEditionName() const
{
    if (m_options.fallback.hasValue()) {
        const configuration::ExecutableDescription asked(m_options.fallback.value());
        if (m_configuration.executables.contains(asked)) {
            return asked;
        }
    }
    return m_configuration.fallback;
}

game_handling::GameVersion Application::detectFallbackGameVersion() const
{
    const auto found = m_configuration.executables.find(fallbackEditionName());
    if (found == m_configuration.executables.end()) {
        return {};
    }
    const std::string gameFolder
        = m_options.gameDirectory.hasValue() ? m_options.gameDirectory.value().text() : std::string(".");
    return game_handling::detectGameVersion(
        gameFolder + "/" + found->second.directoryPath.text() + "/" + found->second.fileName.toStdString(),
        m_configuration.initialGameId);
}

std::string Application::authenticatorClientId() const
{
    return {};
}

std::uint64_t Application::currentUserId() const
{
    return m_userIdProvider();
}

// --- The initial game's launch and mods deployment (InitialGameLaunch) ---------------------------
void Application::onLaunchInitialGame(const configuration::ExecutableDescription& description)
{
    m_initialGameLaunch->onLaunchInitialGame(description);
}

bool Application::shouldDelayVn31WithModsForLaunch(const configuration::ExecutableDescription& description)
{
    return m_initialGameLaunch->shouldDelayVn31WithModsForLaunch(description);
}

void Application::onModsEnabledChangeRequested(const environment::ZelGameId& gameId, bool isEnabled)
{
    m_initialGameLaunch->onModsEnabledChangeRequested(gameId, isEnabled);
}

void Application::onModsDeployAbortRequested()
{
    m_initialGameLaunch->onModsDeployAbortRequested();
}

void Application::onOpenModsErrorLog()
{
    m_modsManager->openErrorLog();
}

void Application::onModsFound()
{
    m_initialGameLaunch->onModsFound();
}

void Application::onDeploySucceeded()
{
    m_initialGameLaunch->onDeploySucceeded();
}

void Application::onDeployFailed()
{
    m_initialGameLaunch->onDeployFailed();
}
// -------------------------------------------------------------------------------------------------

void Application::connectMembers()
{
    connect(this, &QGuiApplication::applicationStateChanged, this, &Application::onApplicationStateChanged,
        Qt::DirectConnection);
    connect(m_gameLaunchController, &GameLaunchController::launchFailed, this,
        [this] { emit launchFailed(m_configuration.platform, m_configuration.initialGameId); });
    connect(
        this, &Application::modsEnabledChanged, m_gameLaunchController,
        [this](const environment::ZelGameId&, const fundamentals::Optional<bool>& isEnabled) {
            m_gameLaunchController->setModsEnabled(isEnabled.hasValue() && isEnabled.value());
        },
        Qt::DirectConnection);
    connect(this, &Application::performDelayedLaunch, m_gameLaunchController,
        &GameLaunchController::onPerformDelayedLaunch);
    connect(this, &Application::gamepadNameChanged, m_gameLaunchController, &GameLaunchController::gamepadNameChanged);
    // The initial game's launch and mods deployment: its results become the application's signals.
    connect(m_initialGameLaunch, &InitialGameLaunch::modsEnabledChanged, this, &Application::modsEnabledChanged);
    connect(m_initialGameLaunch, &InitialGameLaunch::performDelayedLaunch, this, &Application::performDelayedLaunch);
    connect(m_initialGameLaunch, &InitialGameLaunch::launchFailed, this, &Application::launchFailed);
    if (m_configuration.initialGameId == environment::game_ids::vantor3104) {
        connect(m_modsDetector, &ModsDetector::modsFound, this, &Application::onModsFound);
        connect(m_modsDetector, &ModsDetector::modsNotFound, this,
            [this] { emit modsEnabledChanged(m_configuration.initialGameId, fundamentals::Optional<bool>()); });
        connect(m_modsManager, &ModsManager::deploySucceeded, this, &Application::onDeploySucceeded);
        connect(m_modsManager, &ModsManager::deployFailed, this, &Application::onDeployFailed);
    }
    connect(m_shutdownController, &ShutdownController::shutdownInitiated, this, &QCoreApplication::quit);
    connect(
        m_updateScheduler.get(), &LauncherUpdateScheduler::updateAvailable, this, [this] { m_updateReady.store(true); },
        Qt::DirectConnection);
    connect(m_internetMonitor, &InternetMonitor::connectivityStatusChanged, this, &Application::onlineStatusChanged);
    connect(m_internetMonitor, &InternetMonitor::connectivityStatusChanged, this,
        &Application::onConnectivityStatusChanged);
    connect(this, &Application::detectUnlockedRewards, this, [this](const environment::ZelGameId& game) {
        m_rewardsHandler->detectUnlockedRewards(game, m_userIdProvider);
    });
    connect(m_rewardsHandler, &RewardsHandler::unlockedRewards, this, &Application::unlockedRewards);
    connect(m_gameHandler, &GameHandler::launchFailed, this, &Application::launchFailed);
    connect(m_processDataTimer, &QTimer::timeout, this, &Application::processData);
    connect(m_storeHandler, &StoreHandler::openStoreFinished, this, &Application::openStoreFinished);
}

TickParts Application::tickParts()
{
    TickParts parts;
    parts.internetMonitor = [this] { m_internetMonitor->processChecks(); };
    if (m_metricsManager) {
        parts.metricsExecutor = &m_metricsManager->executor();
    }
    parts.applicationExecutor = &m_executor;
    if (m_steamApi) {
        parts.steamCallbacks = [] { ::platform::steam_sdk::systemSteamSdk().runCallbacks(); };
    }
    if (m_goodieDownloader != nullptr) {
        parts.goodieExecutor = &m_goodieDownloader->executor();
    }
    return parts;
}

void Application::processData()
{
    runTick(tickParts());
}

void Application::onApplicationStateChanged(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended:
        logging::logDebug("Application state is suspended.");
        break;
    case Qt::ApplicationHidden:
        logging::logDebug("Application state is hidden.");
        break;
    case Qt::ApplicationInactive:
        logging::logDebug("Application state is inactive.");
        break;
    case Qt::ApplicationActive:
        logging::logDebug("Application state is active.");
        break;
    }
    emit isActiveChanged(state == Qt::ApplicationActive);
}

void Application::onConnectivityStatusChanged(OnlineStatus status)
{
    if (status != OnlineStatus::Online) {
        return;
    }
    // The remote-configuration fetch and the authenticator are not part of this program yet: the
    // decision is taken at once, and there is no session to refresh or sign in.
    const fundamentals::Optional<AccessTokenTimer> noTimer;
    if (onlineTokenAction(noTimer, m_httpClientManager->isAuthenticated())
            == OnlineTokenAction::SignInWithPersistedToken
        && m_internetMonitor->onlineStatus() != OnlineStatus::Online) {
        logging::logWarning("The internet connection is offline. Cannot sign in.");
    }
}

void Application::launchHeadlessGame()
{
    logging::logInformation("Headless launch detected, proceeding to launch the game.");
    if (m_configuration.platform == fundamentals::platforms::niv
        && isLegacyAccountGame(m_configuration.initialGameId)) {
        onLaunchInitialGame(fallbackEditionName());
        return;
    }
    const auto lastPlayed = settings::executablesLastPlayed(*m_settings, m_userIdProvider());
    const auto found = lastPlayed.find(m_configuration.initialGameId.text());
    onLaunchInitialGame(
        found != lastPlayed.end() ? configuration::ExecutableDescription(found->second) : fallbackEditionName());
}

void Application::abandonStart()
{
    m_startAbandoned = true;
    m_processDataTimer->stop();
}

void Application::scheduleGameDetection()
{
    QTimer::singleShot(gameDetectionDelay, m_gameHandler, [this] { m_gameHandler->detectGames(); });
}

void Application::chooseInitialLanguage()
{
    if (settings::language(*m_settings).hasValue()) {
        return;
    }
    fundamentals::Optional<fundamentals::language::NivLanguage> language;
    if (m_configuration.platform == fundamentals::platforms::steam) {
        if (const auto steamLanguage = environment::steamClientLanguage(); steamLanguage.hasValue()) {
            language = environment::findLanguageCode(steamLanguage.value());
        }
    }
    if (!language.hasValue()) {
        language = environment::operatingSystemLanguage();
    }
    settings::setLanguage(
        *m_settings, language.hasValue() ? language.value() : fundamentals::language::NivLanguage::English);
}

} // namespace zel::launcher
