#include "zel/launcher/StartUp.h"

#include "zel/authentication/SignInResult.h"
#include "zel/configuration/ExecutableDescription.h"
#include "zel/crash_handling/CrashHandler.h"
#include "zel/crash_handling/TestCrashes.h"
#include "zel/crypto/ExitCleanUp.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/environment/StartUpFolders.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/DescriptorLimit.h"
#include "zel/fundamentals/FileSizeLimit.h"
#include "zel/fundamentals/MetaTypes.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/game_handling/GameData.h"
#include "zel/game_handling/GameVersion.h"
#include "zel/game_handling/GameVersionDetection.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/http/BearerPlugins.h"
#include "zel/http/BytesPerSecond.h"
#include "zel/http/HttpMetaTypes.h"
#include "zel/http/TlsLibraries.h"
#include "zel/instance/LauncherInstance.h"
#include "zel/launcher/Application.h"
#include "zel/launcher/CommandLineArguments.h"
#include "zel/launcher/EmergencyLaunch.h"
#include "zel/launcher/LauncherDataMigration.h"
#include "zel/launcher/MainWindow.h"
#include "zel/launcher/MainWindowRelays.h"
#include "zel/launcher/NewestSave.h"
#include "zel/launcher/PendingServices.h"
#include "zel/launcher/SettingsRefusedError.h"
#include "zel/launcher/SingleInstanceRun.h"
#include "zel/launcher_application/GameHandler.h"
#include "zel/launcher_application/LauncherOptions.h"
#include "zel/log_setup/LogSetup.h"
#include "zel/logging/Logging.h"
#include "zel/operating_system/PowerEventsFilter.h"
#include "zel/problem_reports/ReportId.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/service_library/StandardFolders.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/single_instance/SingleInstanceError.h"
#include "zel/threads/QtThreadFailures.h"
#include "zel/threads/ThreadStart.h"
#include "zel/threads/ThreadStartError.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDir>

#include <chrono>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

Q_DECLARE_METATYPE(zel::game_handling::GameVersion)

namespace zel::launcher {
namespace {

// What building the application object takes besides the descriptors already open: its event
// loop's wake-up, the window system's connection, and the platform plugin with the libraries it
// loads.
constexpr int applicationDescriptors = 8;
// What the start of the event loop takes: the single-instance guard's mutex and hand-over socket,
// then the event loop of the D-Bus thread that the window system's accessibility starts.
constexpr int loopStartDescriptors = 2 + threads::eventLoopDescriptors;

// Answers the switches that end the program before the application exists: the verification,
// the two crash tests and the data migration. Empty when none was given.
fundamentals::Optional<int> answerEarlySwitches(int& argc, char** argv)
{
    for (int index = 0; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        if (argument == "--launcher-verify") {
            logging::logInformation("Verification successful.");
            return 0;
        }
        if (argument == "--launcher-crash-exception") {
            crash_handling::crashException();
        }
        if (argument == "--launcher-crash-signal") {
            crash_handling::crashSignal();
        }
        if (argument.find("--launcher-migrate-data-from") != std::string_view::npos) {
            return migrateData(argc, argv);
        }
    }
    return {};
}

fundamentals::language::NivLanguage windowLanguage(QSettings& settings)
{
    if (const auto language = settings::language(settings); language.hasValue()) {
        return language.value();
    }
    logging::logInformation("The settings language does not have a value, using the default instead.");
    return fundamentals::language::NivLanguage::English;
}

// What the main window is built from: the application's configuration, settings and controllers,
// and the character data of the newest save.
MainWindowSettings mainWindowSettings(
    Application& application, const fundamentals::Optional<game_handling::GameData>& characterData)
{
    const configuration::LauncherConfiguration& configuration = application.configuration();
    MainWindowSettings settings;
    ContextInputs& page = settings.page;
    page.language = windowLanguage(application.settings());
    page.gameId = configuration.initialGameId;
    page.platform = configuration.platform;
    settings.webStorageFolder = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("web-engine-storage"));
    if (const game_handling::GameVersion version = application.detectFallbackGameVersion(); version.hasValue()) {
        page.gameVersion = version.text().toStdString();
    }
    if (const auto minimum = game_handling::minimumGameVersion(configuration.initialGameId); minimum.hasValue()) {
        page.minimumGameVersions.emplace(configuration.initialGameId, minimum.text().toStdString());
    }
    page.characterData = characterData;
    settings.gamepadManager = application.gamepadManager();
    for (const auto& [description, location] : configuration.executables) {
        page.editions.insert(description.text());
    }
    page.editionName = application.gameHandler().installedEdition();
    page.isOnSteamDeck = application.isOnSteamDeck();
    page.clientId = application.authenticatorClientId();
    page.useZelAuth = application.usesMakerAccount();
    page.variant = application.settingsVariant();
    return settings;
}

// The launcher's native-event filters (the power events), installed on the main thread's event
// dispatcher while they live.
class NativeEventFilters {
public:
    NativeEventFilters()
    {
        m_filters.push_back(std::make_unique<operating_system::PowerEventsFilter>());
        logging::logDebug("Registering {} native event filters.", m_filters.size());
        for (const auto& filter : m_filters) {
            QAbstractEventDispatcher::instance()->installNativeEventFilter(filter.get());
        }
    }
    // Takes them off the dispatcher, while there is one.
    ~NativeEventFilters()
    {
        for (const auto& filter : m_filters) {
            if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
                dispatcher->removeNativeEventFilter(filter.get());
            }
        }
    }
    NativeEventFilters(const NativeEventFilters&) = delete;
    NativeEventFilters& operator=(const NativeEventFilters&) = delete;

private:
    std::vector<std::unique_ptr<QAbstractNativeEventFilter>> m_filters;
};

// The system's refusal of a thread, before anything that waits on threads of its own is built: the
// report sender and Qt's network wait for ever for a thread that never starts, and a crash report
// could not be sent either. Then Qt's network is set up without the bearer plugins that would
// wait on a D-Bus thread, with the descriptor its own thread's event loop needs.
fundamentals::Optional<std::string> refusedThread()
{
    try {
        threads::checkThreadStart("Start-up Check");
        threads::watchQtThreadFailures();
        http::keepBearerPluginsOut();
        return {};
    } catch (const threads::ThreadStartError& error) {
        return error.message();
    }
}

// The CA bundle is named from the program's own path, which only /proc tells (some sandboxes hide
// it). Named here, before a first use where nothing catches the failure, since a crash then would
// wait for ever on the half-made name. Empty when it could be named.
fundamentals::Optional<std::string> unnamedCertificates()
{
    try {
        (void)environment::certificatesPath();
        return {};
    } catch (const error_handling::TracedError& error) {
        return "The program's own folder cannot be found. " + error.message();
    } catch (const std::exception& error) {
        return std::string("The program's own folder cannot be found. ") + error.what();
    }
}

// Ends the run that could not have what it names: the line says so, and no game is started, since
// neither the launch nor its report could run (without its settings, the launcher runs nothing).
int endForShortage(const std::string& shortage)
{
    logging::logError("{}", service_library::cannotStartLine(service_library::launcherProgramName, shortage));
    return -1;
}

// Builds the window and runs the event loop; its result is the process exit status. The crash
// handling ends with the loop, before anything is taken apart: a crash of the tear-down must not
// start the game.
int runEventLoop(int& argc, char** argv, Application& application, fundamentals::NamedDeferredAction crashHandling)
{
    const fundamentals::Optional<game_handling::GameData> characterData = newestSaveGameData(application);
    std::optional<MainWindow> mainWindow;
    if (!application.options().headless) {
        mainWindow.emplace(mainWindowSettings(application, characterData));
        connectMainWindow(application, *mainWindow);
    }
    const NativeEventFilters filters;
    // Declared last, so that it runs first.
    const fundamentals::NamedDeferredAction crashHandlingRemoval(std::move(crashHandling));
    // The window system's accessibility starts a D-Bus thread of Qt's as the event loop starts.
    threads::checkThreadStart("Event Loop Check", loopStartDescriptors);

    const int status = runApplication(argc, &argv, application);
    logging::logDebug("Closing with an exit status of {}.", status);
    return status;
}

} // namespace

void registerLauncherMetaTypes()
{
    fundamentals::registerMetaTypes();
    authentication::registerAuthenticationMetaTypes();
    http::registerHttpClientMetaTypes();
    (void)http::registerBytesPerSecondMetaType();
    http::registerAuthenticationTokensMetaType();
    problem_reports::registerReportIdMetaType();
    configuration::registerExecutableDescriptionMetaType();
    environment::registerIdentifierMetaTypes();
    qRegisterMetaType<game_handling::GameVersion>("zel::game_handling::GameVersion");
}

void initialiseLogging()
{
    bool anotherLauncherRunning = false;
    try {
        anotherLauncherRunning = instance::LauncherInstance::instance().isInstanceRunning();
    } catch (const std::exception& error) {
        // Logging does not run yet; the plain file name is the safe answer.
        (void)error;
    }
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    service_library::setUpLogging(service_library::launcherLoggerName,
        service_library::launcherLogFileName(anotherLauncherRunning, now), service_library::makeLogSettings());
}

int runLauncherApplication(int& argc, char** argv, fundamentals::NamedDeferredAction crashHandlingRemoval)
{
    // The application object sets up the window system and the main thread's event loop, which end
    // the process when no descriptor is left for them.
    if (const std::string shortage = threads::eventLoopShortage(applicationDescriptors); !shortage.empty()) {
        return endForShortage(shortage);
    }
    try {
        Application application(argc, argv);
        const int status = runEventLoop(argc, argv, application, std::move(crashHandlingRemoval));
        if (threads::qtThreadFailureCount() != 0) {
            service_library::endWithoutQtTearDown(service_library::launcherProgramName, status);
        }
        return status;
    } catch (const threads::ThreadStartError& error) {
        // Only what comes before the loop throws it; in the loop, a refused thread fails its own
        // work.
        return endForShortage(error.message());
    } catch (const SettingsRefusedError& error) {
        return endForShortage(error.message());
    }
}

int runApplication(int& argc, char*** argv, Application& application)
{
    try {
        return runSingleInstance(application);
    } catch (const single_instance::SingleInstanceError& error) {
        if (!single_instance::isHeldByAnother(error)) {
            // No other instance is known to run: the line below would hide why the guard failed.
            logging::logError("The single-instance lock of ZELlauncher could not be created. {}",
                single_instance::notCreatedReason(
                    error, instance::LauncherInstance::instance().lockDirectory().text()));
        }
        logging::logWarning(
            "Another instance of ZELlauncher is running, and not responding. Will run the game and close. {}",
            error.what());
        application.abandonStart();
        emergencyLaunch(argc, *argv, crash_handling::CrashHandler::CrashType::Exception,
            fmt::format("The other ZELlauncher instance is not responding to the shutdown request. {}", error.what()),
            error.stackTrace());
        return -1;
    }
}

int run(int systemArgc, char** systemArgv)
{
    const std::error_code descriptorLimitError = fundamentals::raiseDescriptorLimit();
    fundamentals::failWritesBeyondTheFileSizeLimit();
    // Before anything else touches OpenSSL: Qt's and Chromium's threads may still be ending when
    // this returns.
    const bool openSslKept = crypto::keepOpenSslStateUntilExit();
    std::vector<std::string> arguments = getCommandLineArguments(systemArgc, systemArgv);
    for (const std::string_view chromiumSwitch : launcher_application::chromiumSwitches) {
        arguments.emplace_back(chromiumSwitch);
    }
    ArgumentCopies copies(arguments);
    int& argc = copies.argc();
    char** argv = copies.argv();

    blankArgument(argc, argv, "--launcher-zel-mod");
    blankArgument(argc, argv, "--launcher-mods-mode");

    registerLauncherMetaTypes();

    fundamentals::NamedDeferredAction crashHandlingRemoval(
        "Uninstalling crash handler.", [] { crash_handling::uninstallCrashHandling(); });
    crash_handling::CrashHandler& crashHandler = crash_handling::CrashHandler::instance();
    crashHandler.beginSetUp();
    const std::error_code crashHandlingError = crashHandler.install(makeEmergencyLaunchFunction(argc, argv));
    // Nothing is written or started before the folders are known to be usable.
    if (const auto unusable = environment::unusableStartUpFolder(); unusable.hasValue()) {
        std::cerr << service_library::cannotStartLine(service_library::launcherProgramName, unusable.value()) << '\n';
        return fundamentals::toUnderlying(fundamentals::ReturnCode::SetUpVessaDirectoriesFailed);
    }
    initialiseLogging();
    crash_handling::logInstallResult(crashHandlingError);
    fundamentals::logRefusedDescriptorLimitRaise(descriptorLimitError);
    if (!openSslKept) {
        logging::logWarning("OpenSSL could not be set up to keep its state until the process ends.");
    }
    // Nothing started yet, so nothing can start the game twice.
    if (const auto refused = refusedThread(); refused.hasValue()) {
        return endForShortage(refused.value());
    }
    if (const auto unnamed = unnamedCertificates(); unnamed.hasValue()) {
        return endForShortage(unnamed.value());
    }
    // Not for the first time in a crash report's post. The start loads them on this thread anyway,
    // with its first request.
    (void)http::loadTlsLibraries();
    setUpProblemReportSender();
    crashHandler.endSetUp();

    if (const auto early = answerEarlySwitches(argc, argv); early.hasValue()) {
        return early.value();
    }

    // Set before the application object exists. High-DPI scaling is the window scaler's
    // business; the shared contexts are what the embedded browser needs.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);

    setDefaultRemoteConfiguration();
    return runLauncherApplication(argc, argv, std::move(crashHandlingRemoval));
}

} // namespace zel::launcher
