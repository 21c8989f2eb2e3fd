/*
 * Builds the launcher's application object and ties settings, sign-in, store SDKs, game launch and
 * metrics together. The constructor reads options and configuration, opens the settings and then
 * builds services, controllers and page controllers in that order, since later ones take
 * references or pointers to earlier ones. Handlers for page events check that they run on the UI
 * thread and pass the call to the member responsible. The metrics thread reads the language from
 * the same settings, which is what m_settingsMutex guards. processData hands the executors and SDK
 * callbacks to one tick, and the quit handler and the destructor shut the executors down.
 */
#include "zel/launcher/Application.h"

#include "platform/steam_sdk/SteamSdk.h"
#include "platform/vessa_sdk/VessaSdk.h"
#include "zel/authentication/Authenticator.h"
#include "zel/connectivity/InternetConnectionInterface.h"
#include "zel/connectivity/RemoteConfigurationFetch.h"
#include "zel/environment/LanguageDetection.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/environment/OnlineStatus.h"
#include "zel/epic_handling/EpicArguments.h"
#include "zel/epic_sdk/EpicSdk.h"
#include "zel/error_handling/DebugInformationReading.h"
#include "zel/file_system/FileError.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/Uuid.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/game_handling/GameVersionDetection.h"
#include "zel/gamepad/GamepadManager.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpClientManager.h"
#include "zel/instance/LauncherInstance.h"
#include "zel/launcher/InitialGameLaunch.h"
#include "zel/launcher/NewestSave.h"
#include "zel/launcher/SettingsRefusedError.h"
#include "zel/launcher/WindowIcon.h"
#include "zel/launcher_application/GameHandler.h"
#include "zel/launcher_application/GameLaunchController.h"
#include "zel/launcher_application/GoodieDownloader.h"
#include "zel/launcher_application/InternetMonitor.h"
#include "zel/launcher_application/LauncherUpdateScheduler.h"
#include "zel/launcher_application/RewardsHandler.h"
#include "zel/launcher_application/ShutdownController.h"
#include "zel/launcher_application/StoreHandler.h"
#include "zel/launcher_metrics/MetricsManager.h"
#include "zel/logging/Logging.h"
#include "zel/niv_sdk/NivSdk.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/steam_sdk/SteamApi.h"
#include "zel/steam_sdk/SteamApiUtils.h"
#include "zel/threads/UiThread.h"
#include "zel/zelmod_handling/ModsDetector.h"
#include "zel/zelmod_handling/ModsManager.h"

#include <QtCore/QTimer>
#include <QtGui/QIcon>

#include <exception>
#include <utility>

namespace zel::launcher {
namespace {

const QString launcherName = fundamentals::toQString(service_library::launcherProgramName);
// The key of the value provider at the problem report sender. Registration and the destructor must
// use the same one, or the sender keeps a callback into a destroyed application.
const std::string instanceHeader = "X-Instance";
// Used when the options carry no quit delay.
constexpr std::chrono::seconds defaultQuitDelay{5};
// At 100 ms the timer asks for about ten ticks per second.
constexpr std::chrono::milliseconds processDataInterval{100};
// Counted from the first turn of the event loop, not from the construction, because
// scheduleStartAction starts this wait.
constexpr std::chrono::milliseconds gameDetectionDelay{500};

const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}

const QString epicProductName = QStringLiteral("ZELlauncher");

// The internet monitor's state as the authenticator asks for it.
class MonitorOnlineState : public connectivity::InternetConnectionInterface {
public:
    explicit MonitorOnlineState(const launcher_application::InternetMonitor& monitor)
        : m_monitor(monitor)
    {
    }

    [[nodiscard]] environment::OnlineStatus onlineStatus() const override
    {
        // The two enumerations are converted by number, so their values must stay in step: a value
        // added or moved in one needs the same change in the other.
        return static_cast<environment::OnlineStatus>(static_cast<int>(m_monitor.onlineStatus()));
    }

private:
    // Not owned. The monitor has to outlive this object, which is why buildServices creates it
    // first.
    const launcher_application::InternetMonitor& m_monitor;
};

// Turns a version without a value into an empty Optional, the form in which
// minimumVersionsOfDetectedGames expects a game without a minimum.
fundamentals::Optional<game_handling::GameVersion> minimumGameVersion(const environment::ZelGameId& game)
{
    game_handling::GameVersion version = game_handling::minimumGameVersion(game);
    if (!version.hasValue()) {
        return {};
    }
    return fundamentals::Optional<game_handling::GameVersion>(std::move(version));
}

} // namespace

// Looks only at the games detected for the given platform and leaves out the initial game and
// those without a minimum. With A, B and C detected, A as the initial game and a minimum known for
// B alone, the result holds just B. A platform that is missing from the detected games gives an
// empty map.
std::map<environment::ZelGameId, game_handling::GameVersion> minimumVersionsOfDetectedGames(
    const game_handling::DetectedGames& detected, const fundamentals::SupportedPlatform& platform,
    const environment::ZelGameId& initialGameId,
    const std::function<fundamentals::Optional<game_handling::GameVersion>(const environment::ZelGameId&)>&
        minimumVersion)
{
    std::map<environment::ZelGameId, game_handling::GameVersion> versions;
    const auto games = detected.find(platform);
    if (games == detected.end()) {
        return versions;
    }
    for (const environment::ZelGameId& game : games->second) {
        if (game == initialGameId) {
            continue;
        }
        if (auto version = minimumVersion(game); version.hasValue()) {
            versions.emplace(game, std::move(version.value()));
        }
    }
    return versions;
}

// The initialisers build on each other: the options need the QApplication base, because
// arguments() reads from it, the configuration needs the game directory from the options, and the
// authenticator kind needs the configuration. They run in the order in which the members are
// declared, so moving a declaration can break this chain. QApplication keeps the reference to argc
// and the argv pointer, so both must stay valid as long as this object lives.
Application::Application(int& argc, char** argv, const Clock* clock)
    : QApplication(argc, argv)
    , m_options(launcher_application::parseLauncherOptions(QCoreApplication::arguments()))
    , m_configuration(
          configuration::readLauncherConfiguration(configuration::gameFolder(m_options.gameDirectory.hasValue()
                  ? fundamentals::Optional<std::string>(m_options.gameDirectory.value().text())
                  : fundamentals::Optional<std::string>())))
    , m_clock(clock != nullptr ? *clock : m_steadyClock)
    , m_authenticatorKind(launcher::authenticatorKind(m_configuration.initialGameId))
    , m_executor("Application executor", 3)
{
    const QString gameDirectory = m_options.gameDirectory.hasValue()
        ? QString::fromStdString(m_options.gameDirectory.value().text())
        : QString();
    // The settings are opened before the services, because the metrics manager takes its instance
    // id from them and the authenticator a reference. A file error leaves the constructor as
    // SettingsRefusedError, with the original error kept beside the message.
    try {
        m_settings = settings::openLauncherSettings(environment::launcherConfigDirectory());
    } catch (const file_system::FileError& error) {
        throw SettingsRefusedError(fmt::format("Its settings cannot be opened. {}", error.message()), error);
    }

    // The order of these four calls matters. The controllers use the session identifier that
    // buildServices sets, and the page controllers take pointers to the controllers as well as
    // m_userIdProvider, which must be filled by then.
    buildServices(gameDirectory);
    buildControllers(gameDirectory);
    makeUserIdProvider();
    buildPageControllers();

    logging::logInformation("ZELlauncher launched in: headless={}, VHZLa={}, initial game {}.",
        yesNo(m_options.headless), yesNo(usesMakerAccount()), m_configuration.initialGameId.text().toStdString());

    registerInstanceProvider();
    setIdentity();
    http::loadCertificatesOnce(environment::certificatesPath());
    threads::recordUiThread();

    connectMembers();
    m_processDataTimer->start(processDataInterval);

    chooseInitialLanguage();
    scheduleStartAction();
    setWindowIcon(QIcon(windowIconPath(m_configuration.initialGameId, newestSaveGameData(*this))));
}

// The store SDKs come first because the authenticator, built last, is given m_nivSdk and the
// answer of isOnSteamDeck, which depends on the Steam utilities. The HTTP client manager precedes
// the monitor, the metrics manager and the authenticator, since each takes a reference to it.
void Application::buildServices(const QString& gameDirectory)
{
    initialiseStoreSdks(gameDirectory);

    m_processDataTimer = std::make_unique<QTimer>();
    m_httpClientManager = std::make_unique<http::HttpClientManager>(http::HttpClientManagerSettings{
        .pauseSignal = m_pause,
        .sleepController = m_sleepController,
        .userAgent = environment::userAgent(launcherName.toStdString()),
        .refresher = [this](http::RequestSender& sender, const std::string& refreshToken, std::string_view clientId,
                         std::string_view clientSecret, const fundamentals::Optional<std::string>& sessionId) {
            // The client manager and the authenticator need each other, and the client manager is
            // built first. The callback therefore looks the authenticator up when it is called,
            // not when it is created, and answers with default tokens while there is none.
            if (!m_authenticator) {
                return http::AuthenticationTokens();
            }
            return m_authenticator->legacyRefreshAccessToken(sender, refreshToken, clientId, clientSecret, sessionId);
        }});
    m_internetMonitor = std::make_unique<launcher_application::InternetMonitor>(*m_httpClientManager, nullptr);
    m_onlineState = std::make_unique<MonitorOnlineState>(*m_internetMonitor);

    // One identifier serves the whole run: the one from the options when given, otherwise a new
    // UUID. The metrics manager, the updater's argument in buildControllers and the quit sequence
    // all get the same value.
    m_sessionIdentifier
        = m_options.sessionIdentifier.hasValue() ? m_options.sessionIdentifier.value() : fundamentals::generateUuid();

    m_metricsManager = std::make_unique<launcher_metrics::MetricsManager>(
        settings::instanceId(*m_settings).toStdString(), *m_httpClientManager, m_sessionIdentifier.toStdString(),
        m_authenticatorKind == AuthenticatorKind::LegacyNiv);

    m_authenticator = makeAuthenticator({m_authenticatorKind, *m_httpClientManager, m_clock, *m_onlineState,
        *m_settings, isOnSteamDeck(), m_configuration, *this, m_nivSdk});
}

void Application::buildControllers(const QString& gameDirectory)
{
    m_shutdownController = std::make_unique<launcher_application::ShutdownController>(
        m_options.quitDelay.hasValue() ? std::chrono::seconds(m_options.quitDelay.value()) : defaultQuitDelay, nullptr);
    m_gameLaunchController = std::make_unique<launcher_application::GameLaunchController>(
        m_configuration.initialGameId, gameDirectory, m_configuration.executables, m_options.unknownArguments, nullptr);

    // Seconds since the epoch, the unit in which onUpdateChecked stores them. With nothing stored
    // the value is 0, which puts the last check at the start of 1970.
    const qint64 lastCheck = m_settings->value(settings::lastUpdateCheckKey, qint64{0}).toLongLong();
    // The second argument comes out as --updater-session-identifier= followed by the session
    // identifier.
    m_updateScheduler = std::make_unique<launcher_application::LauncherUpdateScheduler>(
        std::chrono::system_clock::time_point(std::chrono::seconds(lastCheck)),
        QStringLiteral("%1%2=%3").arg(
            QStringLiteral("--"), QStringLiteral("updater-session-identifier"), m_sessionIdentifier));

    m_gamepadManager = std::make_unique<gamepad::GamepadManager>();
    m_gameHandler = std::make_unique<launcher_application::GameHandler>(
        gameDirectory, m_configuration.platform, m_configuration.initialGameId, m_configuration.editions, nullptr);
    m_modsDetector = std::make_unique<zelmod_handling::ModsDetector>(gameDirectory, nullptr);
    m_modsManager = std::make_unique<zelmod_handling::ModsManager>(gameDirectory, nullptr);
}

// The provider decides anew on every call: the id of the signed-in user, else the last known one
// from the settings, else 0. If the settings hold 42, it answers 42 until a sign-in as user 7
// makes the client manager authenticated, and 7 from then on. It captures this, so it must not be
// called after the application is gone.
void Application::makeUserIdProvider()
{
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
}

// The parts hold raw pointers to members that buildControllers and the constructor created. Those
// members must exist before this call and must not be replaced afterwards, or the launch would
// work on destroyed objects.
void Application::buildPageControllers()
{
    // The initial game's launch with its store adjustment and mods deployment.
    m_initialGameLaunch
        = std::make_unique<InitialGameLaunch>(InitialGameLaunch::Parts{.platform = m_configuration.platform,
                                                  .initialGameId = m_configuration.initialGameId,
                                                  .controller = m_gameLaunchController.get(),
                                                  .modsDetector = m_modsDetector.get(),
                                                  .modsManager = m_modsManager.get(),
                                                  .executor = &m_executor,
                                                  .settings = &*m_settings,
                                                  .userIdProvider = m_userIdProvider,
                                                  .isOnSteamDeck = [this] { return isOnSteamDeck(); },
                                                  .adjustorFactory = {}},
            nullptr);

    // The pointer is null when the platform is not Steam or its API did not start, because only
    // initialiseStoreSdks sets it.
    m_storeHandler = std::make_unique<launcher_application::StoreHandler>(m_steamApiUtils.get(), nullptr);
    m_goodieDownloader
        = std::make_unique<launcher_application::GoodieDownloader>(*m_httpClientManager, usesMakerAccount(), nullptr);
    m_rewardsHandler
        = std::make_unique<launcher_application::RewardsHandler>(*m_httpClientManager, m_executor, nullptr);
}

void Application::registerInstanceProvider()
{
    // Without a sender nothing is registered and reports go without this value.
    if (auto* sender = problem_reports::ProblemReportSender::instance()) {
        sender->registerValueProvider(instanceHeader, [this] {
            // The instance id is read when the sender asks for it, not at registration. Nothing
            // here fixes the thread of that call, hence the lock.
            const std::lock_guard lock(m_settingsMutex);
            return fundamentals::Optional<std::string>(settings::instanceId(*m_settings).toStdString());
        });
    }
}

void Application::setIdentity()
{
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
}

void Application::scheduleStartAction()
{
    // A timer of zero fires on the first turn of the event loop, so the start action runs after
    // the constructor has returned. That gap is what lets abandonStart still prevent it.
    QTimer::singleShot(0, this, [this] {
        if (m_startAbandoned) {
            return;
        }
        // A headless start releases the debug information here, right after the launch. In the
        // other branch the handlers for the front end's load do it, whether the load succeeds or
        // fails.
        if (m_options.headless) {
            launchHeadlessGame();
            error_handling::releaseDebugInformationReading();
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
    // The work in flight ends before any member goes; the members then go in the reverse order of
    // their construction.
    m_executor.shutdown();
    // The application's own executor went first because the remote configuration fetch queued on
    // it carries decideSessionOnline, which calls into the authenticator. After a regular quit
    // this executor may already have been shut down by the quit sequence, so shutdown can be
    // called a second time here.
    if (m_authenticator) {
        m_authenticator->executor().shutdown();
    }
    if (m_metricsManager) {
        m_metricsManager->executor().shutdown();
        logging::logInformation("Successfully shut down the metrics system.");
    }
}

// Qt's event loop does not support exceptions passing through it, so one thrown by an event
// handler or by a slot that the event runs is stopped here. The event then counts as handled and
// the launcher carries on with the next one; the critical log line is the only trace.
bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        logging::logCritical("Error while processing event. {}", error.what());
        return true;
    }
}

// Starts the SDK of the configured platform. For two of the stores the outcome is kept in a
// member: when the start fails, m_nivSdk or m_steamApi stays empty, and tickParts leaves the
// matching callback out.
void Application::initialiseStoreSdks(const QString& gameDirectory)
{
    if (m_configuration.platform == fundamentals::platforms::niv) {
        try {
            // An empty game directory stands for the working directory.
            auto holder = niv_sdk::initialiseSdk(
                file_system::Path(gameDirectory.isEmpty() ? std::string(".") : gameDirectory.toStdString()), this);
            if (holder.hasValue()) {
                m_nivSdk.emplace(std::move(holder).value());
            }
        } catch (const std::exception& error) {
            // A game directory that is no path: the SDK cannot find the game either.
            logging::logError("{}", error.what());
        }
    }
    if (m_configuration.platform == fundamentals::platforms::steam) {
        if (auto steamApi = steam_sdk::initialiseSteamApi(); steamApi.hasValue()) {
            // The returned action is kept as a member so that it runs when the application is
            // destroyed and not at the end of this block. Its presence also tells tickParts that
            // the Steam callbacks have to be run.
            m_steamApi = std::make_unique<fundamentals::NamedDeferredAction>(std::move(steamApi.value()));
            m_steamApiUtils = steam_sdk::createSteamApiUtils(true, m_options.debugIsOnSteamDeck, nullptr);
        }
    }
    if (m_configuration.platform == fundamentals::platforms::epic) {
        const QStringList arguments = QCoreApplication::arguments();
        // The exchange code and the sandbox id come from the raw command line, not from m_options.
        // The call's outcome is not kept; tickParts asks the SDK itself whether it is initialised.
        epic_sdk::initialiseSdk(epicProductName.toStdString(), service_library::applicationVersion(),
            epic_sdk::LaunchParameters{epic_handling::exchangeCodeArgument(arguments),
                epic_handling::sandboxIdArgument(arguments), m_configuration.initialGameId});
    }
}

// The debug option answers directly only when there are no Steam utilities. With them it is not
// lost, since initialiseStoreSdks passed it to them at creation.
bool Application::isOnSteamDeck() const
{
    if (m_steamApiUtils != nullptr) {
        return m_steamApiUtils->isOnSteamDeck();
    }
    return m_options.debugIsOnSteamDeck;
}

bool Application::usesMakerAccount() const
{
    return !isLegacyAccountGame(m_configuration.initialGameId);
}

// A fallback named in the options counts only when the configuration lists an executable under
// that name. Any other name is dropped without a log line and the configured fallback is used.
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
    // The configured fallback has not been checked against the list of executables, so the lookup
    // can miss; the result is then a version without a value.
    const auto found = m_configuration.executables.find(fallbackEditionName());
    if (found == m_configuration.executables.end()) {
        return {};
    }
    const std::string gameFolder
        = m_options.gameDirectory.hasValue() ? m_options.gameDirectory.value().text() : std::string(".");
    // With the game directory /games/a, the directory path bin and the file name game, the path is
    // /games/a/bin/game. Without a game directory it is ./bin/game, relative to the working
    // directory.
    return game_handling::detectGameVersion(
        gameFolder + "/" + found->second.directoryPath.text() + "/" + found->second.fileName.toStdString(),
        m_configuration.initialGameId);
}

// Gives an empty string while there is no authenticator.
std::string Application::authenticatorClientId() const
{
    return m_authenticator ? std::string(m_authenticator->clientId()) : std::string();
}

// Locks the settings itself, because onGamesDetected has it called on the metrics executor's
// thread while the UI thread may be changing the language. The lock covers only the read and is
// released before the log line. A missing language gives English and is not written back.
fundamentals::language::NivLanguage Application::settingsLanguage()
{
    fundamentals::Optional<fundamentals::language::NivLanguage> language;
    {
        const std::lock_guard lock(m_settingsMutex);
        language = settings::language(*m_settings);
    }
    if (language.hasValue()) {
        return language.value();
    }
    logging::logInformation("The settings language does not have a value, using the default instead.");
    return fundamentals::language::NivLanguage::English;
}

int Application::settingsVariant()
{
    const std::lock_guard lock(m_settingsMutex);
    return settings::variant(*m_settings);
}

void Application::onLaunchInitialGame(const configuration::ExecutableDescription& description)
{
    threads::expectUiThread();
    m_initialGameLaunch->onLaunchInitialGame(description);
}

bool Application::shouldDelayVn31WithModsForLaunch(const configuration::ExecutableDescription& description)
{
    threads::expectUiThread();
    return m_initialGameLaunch->shouldDelayVn31WithModsForLaunch(description);
}

void Application::onFrontendMetricsDataReceived(const QString& type, const QString& date, const QVariant& data)
{
    threads::expectUiThread();
    m_metricsManager->onFrontendMetricsDataReceived(type, date, data);
}

void Application::onSignInWithAuthorizationCode(const QString& authorizationCode, const QString& redirectUri)
{
    threads::expectUiThread();
    if (m_authenticator) {
        m_authenticator->signInWithAuthorizationCode(authorizationCode, redirectUri);
    }
}

void Application::onSignOutRequested()
{
    threads::expectUiThread();
    if (m_authenticator) {
        m_authenticator->signOut();
    }
}

void Application::onLanguageChangeRequested(fundamentals::language::NivLanguage newLanguage)
{
    threads::expectUiThread();
    // The metrics thread may be in settingsLanguage at this moment, so the write takes the same
    // lock.
    const std::lock_guard lock(m_settingsMutex);
    settings::setLanguage(*m_settings, newLanguage);
}

void Application::onFrontEndLoadSucceeded()
{
    threads::expectUiThread();
    logging::logDebug("Successfully loaded the GUI.");
    if (m_gamepadManager) {
        m_gamepadManager->initialize();
    }
    // The two games handle mods differently: for one the installed mods are searched, for the
    // other a single on/off switch is announced. Other games get neither. onSignInFinished repeats
    // this step, because the switch is stored per user.
    if (m_configuration.initialGameId == environment::game_ids::vantor3104) {
        m_modsDetector->detectMods();
    } else if (m_configuration.initialGameId == environment::game_ids::grimoval3) {
        emit modsEnabledChanged(m_configuration.initialGameId, grimoval3ModsSwitch());
    }
    // The start is over: traces may get their source positions now.
    error_handling::releaseDebugInformationReading();
}

void Application::onFrontEndLoadFailed()
{
    threads::expectUiThread();
    logging::logError("The GUI failed to load. Launching the initial game's fallback edition.");
    // This goes straight to the launch controller and so passes by m_initialGameLaunch with its
    // store adjustment and mods deployment. It also ignores the edition last played.
    m_gameLaunchController->launchInitialGame(fallbackEditionName());
    error_handling::releaseDebugInformationReading();
}

// The switch is looked up for the user that m_userIdProvider names at this moment, so the answer
// can differ before and after a sign-in. A stored false gives false; a user without an entry for
// the game gets true. The result is therefore never empty. Both callers check first that the
// initial game is the one this switch belongs to.
fundamentals::Optional<bool> Application::grimoval3ModsSwitch()
{
    const auto switches = settings::userGameModsEnabled(*m_settings, m_userIdProvider());
    const auto found = switches.find(m_configuration.initialGameId.text());
    return found != switches.end() ? found->second : true;
}

void Application::onModsEnabledChangeRequested(const environment::ZelGameId& gameId, bool isEnabled)
{
    threads::expectUiThread();
    m_initialGameLaunch->onModsEnabledChangeRequested(gameId, isEnabled);
}

void Application::onModsDeployAbortRequested()
{
    threads::expectUiThread();
    m_initialGameLaunch->onModsDeployAbortRequested();
}

void Application::onOpenModsErrorLog()
{
    threads::expectUiThread();
    m_modsManager->openErrorLog();
}

void Application::onSignInFinished(authentication::AuthenticationMethod method, authentication::SignInResult result)
{
    threads::expectUiThread();
    logging::logInformation("SignIn finished with result: {}, method: {}.", fundamentals::toValueName(result.state),
        fundamentals::toValueName(method));
    // The page hears of the sign-in after the settings and the last-played map were updated.
    const fundamentals::NamedDeferredAction finished(
        "signInFinished", [this, method, &result] { emit signInFinished(method, result); });
    // An unsuccessful sign-in changes no settings, but the deferred action above still runs on
    // this return, so the page hears of the failure as well.
    if (result.state != authentication::SignInResult::State::Success) {
        return;
    }
    std::map<QString, QString> lastPlayed;
    {
        // The lock ends with this block, before any signal is emitted. A slot that runs directly
        // and takes m_settingsMutex itself, for instance through settingsLanguage, then finds it
        // free.
        const std::lock_guard lock(m_settingsMutex);
        // This is the id that the user id provider falls back to on a later start, before anyone
        // has signed in. The file is saved at once so that the id is not lost if the launcher ends
        // abruptly.
        m_settings->setValue(settings::lastKnownUserIdKey, QVariant::fromValue<qulonglong>(result.userId));
        settings::saveSettingsFile(*m_settings);
        lastPlayed = settings::executablesLastPlayed(*m_settings, result.userId);
    }
    std::map<environment::ZelGameId, configuration::ExecutableDescription> executables;
    for (const auto& [game, description] : lastPlayed) {
        executables.emplace(environment::ZelGameId(game), configuration::ExecutableDescription(description));
    }
    // Adds the fallback edition only when the user has no entry for the initial game; an edition
    // already recorded stays. Receivers of the signal can thus rely on an entry for the initial
    // game.
    executables.try_emplace(m_configuration.initialGameId, fallbackEditionName());
    emit lastPlayedChanged(executables);
    if (m_configuration.initialGameId == environment::game_ids::grimoval3) {
        emit modsEnabledChanged(m_configuration.initialGameId, grimoval3ModsSwitch());
    } else if (m_configuration.initialGameId == environment::game_ids::vantor3104) {
        m_modsDetector->detectMods();
    }
}

void Application::onGameLaunchSuccess(const fundamentals::SupportedPlatform& sp, const environment::ZelGameId& rgi,
    const fundamentals::Optional<configuration::ExecutableDescription>& description)
{
    threads::expectUiThread();
    launcher_application::GameLaunchParts parts;
    parts.settings = &*m_settings;
    parts.userId = m_userIdProvider;
    // The shutdown controller reaches the metrics manager only through this function. The
    // completion is passed along so that the controller can learn how the sending ended.
    parts.sendGameLaunched
        = [this](std::function<launcher_metrics::GameLaunchedData()> collect, std::function<void(bool)> completion) {
              m_metricsManager->onGameLaunchSuccess(std::move(collect), std::move(completion));
          };
    parts.modsEnabled = m_gameLaunchController->modsEnabled();
    parts.launcherPlatform = m_configuration.platform.value();
    parts.headless = m_options.headless;
    // The metrics thread reads the language from the same settings.
    const std::lock_guard lock(m_settingsMutex);
    // The lock is held for the whole call, since parts carries a pointer to the settings. The user
    // id provider in parts takes no lock of its own, whereas settingsLanguage and settingsVariant
    // do.
    m_shutdownController->onGameLaunchSuccess(parts, sp, rgi, description);
}

void Application::onGamesDetected(const game_handling::DetectedGames& detected)
{
    // The provider runs on the metrics executor's thread: it reads only its own copies and the
    // language under the settings lock.
    m_metricsManager->onAppLaunched([this, detected] {
        launcher_metrics::AppLaunchedData record;
        record.language = settingsLanguage();
        record.firstLaunch = m_options.firstLaunch;
        record.gameId = m_configuration.initialGameId;
        record.platform = m_configuration.platform.value();
        // Flattens the map into one record per game and platform: two games on one platform and
        // one on another give three entries, and a game found on both platforms appears twice.
        for (const auto& [platform, games] : detected) {
            for (const environment::ZelGameId& game : games) {
                record.installedGames.push_back(launcher_metrics::InstalledGame{game, platform.value(), {}});
            }
        }
        return record;
    });
    emit gamesDetected(detected);
    const auto minVersions = minimumVersionsOfDetectedGames(
        detected, m_configuration.platform, m_configuration.initialGameId, &minimumGameVersion);
    // When no other detected game has a minimum version, the signal is left out rather than sent
    // with an empty map.
    if (!minVersions.empty()) {
        emit minVersionsDetected(minVersions);
    }
}

void Application::onAboutToQuit()
{
    threads::expectUiThread();
    // The teardown when the event loop ends: update strategies, the staged update, problem reports,
    // then the executors.
    launcher_application::QuitParts parts;
    // Asked when the quit sequence calls it, not now, so the answer reflects the moment of the
    // decision. The readiness of the update below is, by contrast, read once here.
    parts.updaterRunning = [this] { return m_updateScheduler->isUpdaterRunning(); };
    parts.otherInstanceRunning = [] {
        const auto other = instance::LauncherInstance::instance().detectOtherInstance();
        // A detection without a result counts as no other instance running.
        return other.hasValue() && other.value();
    };
    parts.runReadyUpdater = launcher_application::runReadyUpdater;
    parts.updateReady = m_updateReady.load();
    parts.sessionIdentifier = m_sessionIdentifier.toStdString();
    if (m_metricsManager) {
        parts.metricsExecutor = &m_metricsManager->executor();
    }
    parts.internetMonitor = m_internetMonitor.get();
    // Handed over as a function, so the quit sequence decides when the authenticator's executor
    // ends relative to its other steps. Without an authenticator the call does nothing.
    parts.shutDownAuthenticator = [this] {
        if (m_authenticator) {
            m_authenticator->executor().shutdown();
        }
    };
    m_shutdownController->runQuitSequence(parts);
}

void Application::onUpdateChecked()
{
    threads::expectUiThread();
    logging::logInformation("Completed Launcher update check.");
    const auto now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::lock_guard lock(m_settingsMutex);
    // Stored in whole seconds, which buildControllers turns back into a time point for the update
    // scheduler at the next start. Changing the unit here requires the same change there.
    m_settings->setValue(settings::lastUpdateCheckKey, static_cast<quint64>(now.count()));
    settings::saveSettingsFile(*m_settings);
}

// Collects anew what one tick has to serve, so a member that is still missing is simply left out
// and joins in once it exists. Fields that are not set keep their defaults, and the tick must cope
// with those.
TickParts Application::tickParts()
{
    TickParts parts;
    if (m_authenticator) {
        // The timer is copied into a member because parts carries only a pointer to it. A local
        // variable would be gone by the time processData passes parts to runTick.
        m_accessTokenTimer = m_authenticator->accessTokenTimer();
        parts.accessTokenTimer = &m_accessTokenTimer;
        parts.refreshAccessToken = [this] { m_authenticator->refreshAccessToken(); };
        parts.authenticatorExecutor = &m_authenticator->executor();
    }
    if (m_metricsManager) {
        parts.metricsExecutor = &m_metricsManager->executor();
    }
    parts.internetMonitor = [this] { m_internetMonitor->processChecks(); };
    parts.applicationExecutor = &m_executor;
    if (m_steamApi) {
        parts.steamCallbacks = [] { ::platform::steam_sdk::systemSteamSdk().runCallbacks(); };
    }
    if (m_nivSdk.hasValue()) {
        parts.groupStoreProcessing = [] { ::platform::vessa_sdk::systemVessaSdk().processData(); };
    }
    // initialiseStoreSdks keeps no sign of whether this SDK started, so the SDK is asked on each
    // tick.
    if (epic_sdk::isInitialised()) {
        parts.epicTick = [] { epic_sdk::tick(); };
    }
    if (m_goodieDownloader != nullptr) {
        parts.goodieExecutor = &m_goodieDownloader->executor();
    }
    return parts;
}

void Application::processData()
{
    threads::expectUiThread();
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
    // Only the active state counts as active; suspended, hidden and inactive all send false. The
    // signal follows every state change, so going from inactive to hidden sends false twice in a
    // row.
    emit isActiveChanged(state == Qt::ApplicationActive);
}

void Application::onConnectivityStatusChanged(launcher_application::OnlineStatus status)
{
    // Losing the connection changes nothing about the session; tokens and timers stay as they are
    // until the launcher is online again.
    if (status != launcher_application::OnlineStatus::Online) {
        return;
    }
    // The decision about the session is not taken here but goes along as the callback of the
    // remote configuration fetch.
    connectivity::scheduleFetchRemoteConfiguration(m_executor, *m_httpClientManager, [this] { decideSessionOnline(); });
}

void Application::decideSessionOnline()
{
    // Without an authenticator the timer is empty, and the decision then rests on the client
    // manager's state alone. The branches below test the authenticator again, so in that case they
    // do nothing.
    const fundamentals::Optional<AccessTokenTimer> timer
        = m_authenticator ? m_authenticator->accessTokenTimer() : fundamentals::Optional<AccessTokenTimer>();
    switch (onlineTokenAction(timer, m_httpClientManager->isAuthenticated())) {
    case OnlineTokenAction::KeepValidToken:
        return;
    case OnlineTokenAction::RefreshAccessToken:
        if (m_authenticator) {
            m_authenticator->refreshAccessToken();
        }
        return;
    case OnlineTokenAction::SignInWithPersistedToken:
        // Time has passed since the status change that started the fetch, so the monitor is asked
        // again. If the connection has dropped in between, the sign-in is skipped with a warning;
        // the next change to online starts the whole path again.
        if (m_onlineState->onlineStatus() != environment::OnlineStatus::Online) {
            logging::logWarning("The internet connection is offline. Cannot sign in.");
        } else if (m_authenticator) {
            m_authenticator->signInWithPersistedTokenInternal();
        }
        return;
    }
}

void Application::launchHeadlessGame()
{
    logging::logInformation("Headless launch detected, proceeding to launch the game.");
    // For a legacy account game on this platform the fallback edition is launched at once, without
    // a look at what the user played last.
    if (m_configuration.platform == fundamentals::platforms::niv
        && isLegacyAccountGame(m_configuration.initialGameId)) {
        onLaunchInitialGame(fallbackEditionName());
        return;
    }
    // The lookup depends on the user id provider. Without a signed-in user it uses the last known
    // id, and with none stored it searches under 0; if that finds no entry for the initial game,
    // the fallback edition starts.
    const auto lastPlayed = settings::executablesLastPlayed(*m_settings, m_userIdProvider());
    const auto found = lastPlayed.find(m_configuration.initialGameId.text());
    onLaunchInitialGame(
        found != lastPlayed.end() ? configuration::ExecutableDescription(found->second) : fallbackEditionName());
}

void Application::abandonStart()
{
    threads::expectUiThread();
    // Read by the zero timer of scheduleStartAction, so it has an effect only when this is called
    // before that timer has fired. Stopping the other timer ends the regular ticks in either case.
    m_startAbandoned = true;
    m_processDataTimer->stop();
}

void Application::scheduleGameDetection()
{
    // The game handler is the timer's context object: if it is destroyed during the delay, Qt
    // drops the call and the lambda never touches a dead handler.
    QTimer::singleShot(gameDetectionDelay, m_gameHandler.get(), [this] { m_gameHandler->detectGames(); });
}

void Application::chooseInitialLanguage()
{
    // A language already in the settings wins. The choice below is stored, so later starts
    // normally end here and a change in the system language no longer has an effect.
    if (settings::language(*m_settings).hasValue()) {
        return;
    }
    fundamentals::Optional<fundamentals::language::NivLanguage> language;
    if (m_configuration.platform == fundamentals::platforms::steam) {
        if (const auto steamLanguage = environment::steamClientLanguage(); steamLanguage.hasValue()) {
            language = environment::findLanguageCode(steamLanguage.value());
        }
    }
    // Reached with no language when the platform is not Steam, when the client names none, or when
    // its name matches no known code. The operating system is asked next, and English is the last
    // resort.
    if (!language.hasValue()) {
        language = environment::operatingSystemLanguage();
    }
    settings::setLanguage(
        *m_settings, language.hasValue() ? language.value() : fundamentals::language::NivLanguage::English);
}

} // namespace zel::launcher
