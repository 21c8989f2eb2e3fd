#pragma once

#include "zel/authentication/SignInResult.h"
#include "zel/configuration/ExecutableDescription.h"
#include "zel/configuration/LauncherConfiguration.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/language/Language.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/game_handling/GameDetector.h"
#include "zel/game_handling/GameVersion.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/launcher/ApplicationTick.h"
#include "zel/launcher/AuthenticatorChoice.h"
#include "zel/launcher_application/LauncherOptions.h"
#include "zel/launcher_application/OnlineStatus.h"
#include "zel/niv_sdk/NivSdk.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/scheduling/SleepController.h"
#include "zel/settings/SettingsEnd.h"

#include <QtCore/QSettings>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QTimer;

namespace zel::authentication {
class Authenticator;
}
namespace zel::connectivity {
class InternetConnectionInterface;
}
namespace zel::fundamentals {
class NamedDeferredAction;
}
namespace zel::gamepad {
class GamepadManager;
}
namespace zel::http {
class HttpClientManager;
}
namespace zel::launcher_application {
class GameHandler;
class GameLaunchController;
class GoodieDownloader;
class InternetMonitor;
class LauncherUpdateScheduler;
class RewardsHandler;
class ShutdownController;
class StoreHandler;
} // namespace zel::launcher_application
namespace zel::launcher_metrics {
class MetricsManager;
}
namespace zel::steam_sdk {
class SteamApiUtils;
}
namespace zel::zelmod_handling {
class ModsDetector;
class ModsManager;
} // namespace zel::zelmod_handling

namespace zel::launcher {

class InitialGameLaunch;

// The minimum game versions of the detected games of the launcher's own platform, the initial game
// left out; a game without a known minimum is left out too.
[[nodiscard]] std::map<environment::ZelGameId, game_handling::GameVersion> minimumVersionsOfDetectedGames(
    const game_handling::DetectedGames& detected, const fundamentals::SupportedPlatform& platform,
    const environment::ZelGameId& initialGameId,
    const std::function<fundamentals::Optional<game_handling::GameVersion>(const environment::ZelGameId&)>&
        minimumVersion);

// The launcher's application object: owns everything that lives for the whole run, drives the
// periodic work and takes the start action on the first turn of the event loop. It is the hub
// between the page and the controllers: the main window relays page requests into its slots and
// signals, and the controllers' results leave as its signals. Built, used and destroyed on the
// main thread.
class Application : public QApplication {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    // Throws what reading the game installation's configuration throws, and SettingsRefusedError
    // where the settings door refuses launcher.ini. The clock, when given, must outlive the
    // application (tests move it by hand); otherwise the steady clock.
    Application(int& argc, char** argv, const Clock* clock = nullptr);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    [[nodiscard]] const launcher_application::LauncherOptions& options() const noexcept { return m_options; }
    [[nodiscard]] const configuration::LauncherConfiguration& configuration() const noexcept { return m_configuration; }
    [[nodiscard]] QSettings& settings() { return *m_settings; }
    // None when the pad backends were left out.
    [[nodiscard]] gamepad::GamepadManager* gamepadManager() const noexcept { return m_gamepadManager.get(); }
    [[nodiscard]] launcher_application::GameLaunchController& gameLaunchController() { return *m_gameLaunchController; }
    [[nodiscard]] launcher_application::GameHandler& gameHandler() { return *m_gameHandler; }
    [[nodiscard]] launcher_application::ShutdownController& shutdownController() { return *m_shutdownController; }
    [[nodiscard]] launcher_application::LauncherUpdateScheduler& updateScheduler() { return *m_updateScheduler; }
    [[nodiscard]] launcher_application::InternetMonitor& internetMonitor() { return *m_internetMonitor; }
    [[nodiscard]] http::HttpClientManager& httpClientManager() { return *m_httpClientManager; }
    [[nodiscard]] launcher_metrics::MetricsManager& metricsManager() { return *m_metricsManager; }
    [[nodiscard]] const Clock& clock() const noexcept { return m_clock; }
    [[nodiscard]] scheduling::OperationExecutor& executor() { return m_executor; }
    [[nodiscard]] const QString& sessionIdentifier() const noexcept { return m_sessionIdentifier; }
    [[nodiscard]] AuthenticatorKind authenticatorKind() const noexcept { return m_authenticatorKind; }
    // None only while the application is being built or torn down.
    [[nodiscard]] authentication::Authenticator* authenticator() const noexcept { return m_authenticator.get(); }
    // The internet monitor's state for the services that only ask for it.
    [[nodiscard]] const connectivity::InternetConnectionInterface& onlineState() const { return *m_onlineState; }

    [[nodiscard]] bool isOnSteamDeck() const;
    // Engaged while the group store SDK runs.
    [[nodiscard]] const fundamentals::Optional<niv_sdk::SdkHolder>& nivSdk() const noexcept { return m_nivSdk; }
    [[nodiscard]] bool usesMakerAccount() const;
    [[nodiscard]] configuration::ExecutableDescription fallbackEditionName() const;
    [[nodiscard]] game_handling::GameVersion detectFallbackGameVersion() const;
    // The account service's client id; empty without an authenticator.
    [[nodiscard]] std::string authenticatorClientId() const;
    // The launcher language of launcher.ini, English when none is stored.
    [[nodiscard]] fundamentals::language::NivLanguage settingsLanguage();
    // The experiment variant of launcher.ini; the first read stores it.
    [[nodiscard]] int settingsVariant();

signals:
    void accessTokenRefreshed(zel::http::AuthenticationTokens result);
    void launchFailed(const zel::fundamentals::SupportedPlatform& sp, const zel::environment::ZelGameId& rgi);
    void signInFinished(zel::authentication::AuthenticationMethod method, zel::authentication::SignInResult result);
    void signInCancelled();
    void signInStarted();
    void signOutFinished();
    void signOutFailed();
    void onlineStatusChanged(zel::launcher_application::OnlineStatus onlineStatus);
    void gamesDetected(const zel::game_handling::DetectedGames& detected);
    void launchNonInitialGame(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void lastPlayedChanged(
        const std::map<zel::environment::ZelGameId, zel::configuration::ExecutableDescription>& executables);
    void modsEnabledChanged(
        const zel::environment::ZelGameId& gameId, const zel::fundamentals::Optional<bool>& isEnabled);
    void modsDeployStarted();
    void modsDeployProgress(int completed);
    void modsDeploySucceeded();
    void modsDeployFailed(int exitCode);
    void minVersionsDetected(const std::map<zel::environment::ZelGameId, zel::game_handling::GameVersion>& minVersions);
    void performDelayedLaunch();
    void isActiveChanged(bool isActive);
    void requestQrCode();
    void qrCodeReceived(QString registrationUrl, QString qrCode,
        zel::fundamentals::chrono_algorithms::EpochTimePoint expiresAt, int size);
    void qrCodeRequestFailed();
    void signInWithExternalBrowser();
    void openInExternalBrowser(QString url);
    void bringToFront();
    void cancelDeviceLogin();
    void virtualKeyboardRequested(QString fieldName, std::uint32_t maxLength, bool isPassword);
    void virtualKeyboardInputFinished(zel::fundamentals::Optional<std::string> value);
    void enableSteamGameLauncherMode();
    void disableSteamGameLauncherMode();
    void settingSteamGameLauncherModeSucceeded();
    void settingSteamGameLauncherModeFailed();
    void openGameStorePage(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void openDlcStorePage(const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelDlcId& dlc);
    void openStoreFinished(bool wasSuccessful);
    void downloadGoodie(const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie);
    void downloadGoodieFinished(
        const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie, bool status);
    void openGoodiesDirectory(const zel::environment::ZelGameId& game, const zel::environment::ZelGoodieId& goodie);
    void detectUnlockedRewards(const zel::environment::ZelGameId& game);
    void unlockedRewards(const QVector<int>& unlockedRewards);
    void gamepadNameChanged(const zel::fundamentals::Optional<QString>& name);
    void launchGrimoval3ModsEditor();

public slots:
    void onFrontendMetricsDataReceived(const QString& type, const QString& date, const QVariant& data);
    void onLaunchInitialGame(const zel::configuration::ExecutableDescription& description);
    bool shouldDelayVn31WithModsForLaunch(const zel::configuration::ExecutableDescription& description);
    void onSignInWithAuthorizationCode(const QString& authorizationCode, const QString& redirectUri);
    void onSignOutRequested();
    void onLanguageChangeRequested(zel::fundamentals::language::NivLanguage newLanguage);
    void onFrontEndLoadSucceeded();
    void onFrontEndLoadFailed();
    void onModsEnabledChangeRequested(const zel::environment::ZelGameId& gameId, bool isEnabled);
    void onModsDeployAbortRequested();
    void onOpenModsErrorLog();

    // The application will not run (another launcher holds the guard): its start action and
    // periodic service calls must not fire while the emergency launch processes events.
    void abandonStart();

private slots:
    void onAboutToQuit();
    void onSignInFinished(zel::authentication::AuthenticationMethod method, zel::authentication::SignInResult result);
    void processData();
    void onUpdateChecked();
    void onGameLaunchSuccess(const zel::fundamentals::SupportedPlatform& sp, const zel::environment::ZelGameId& rgi,
        const zel::fundamentals::Optional<zel::configuration::ExecutableDescription>& description);

private:
    // The construction's steps, in order.
    void buildServices(const QString& gameDirectory);
    void buildControllers(const QString& gameDirectory);
    void makeUserIdProvider();
    void buildPageControllers();
    void registerInstanceProvider();
    void setIdentity();
    void scheduleStartAction();

    void connectMembers();
    void connectAuthenticator();
    void connectSteamApiUtils();
    void connectGameHandler();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onConnectivityStatusChanged(launcher_application::OnlineStatus status);
    void decideSessionOnline();
    void onGamesDetected(const game_handling::DetectedGames& detected);
    void launchHeadlessGame();
    void scheduleGameDetection();
    void chooseInitialLanguage();
    void initialiseStoreSdks(const QString& gameDirectory);
    [[nodiscard]] fundamentals::Optional<bool> grimoval3ModsSwitch();
    [[nodiscard]] TickParts tickParts();

    // Declared in the order of construction, so that their destruction in reverse is the teardown:
    // the controllers go before the services they use, the HTTP client manager (whose threads read
    // the pause signal and the sleep controller) before those, the store SDKs and the settings last.
    launcher_application::LauncherOptions m_options;
    configuration::LauncherConfiguration m_configuration;
    fundamentals::StdChronoClock<std::chrono::steady_clock> m_steadyClock;
    const Clock& m_clock;
    AuthenticatorKind m_authenticatorKind;
    scheduling::OperationExecutor m_executor;
    settings::EndingSettings m_settings;
    // Guards the settings for the metrics providers, which read the language on the metrics
    // executor's thread while the main thread may write.
    mutable std::mutex m_settingsMutex;
    bool m_startAbandoned = false;
    scheduling::SleepController m_sleepController;
    fundamentals::PauseSignal m_pause;
    // Engaged while the group store SDK runs; its reset shuts the SDK down.
    fundamentals::Optional<niv_sdk::SdkHolder> m_nivSdk;
    // Engaged while the Steam API runs; its reset shuts the API down.
    std::unique_ptr<fundamentals::NamedDeferredAction> m_steamApi;
    std::unique_ptr<steam_sdk::SteamApiUtils> m_steamApiUtils;
    std::unique_ptr<QTimer> m_processDataTimer;
    std::unique_ptr<http::HttpClientManager> m_httpClientManager;
    std::unique_ptr<launcher_application::InternetMonitor> m_internetMonitor;
    std::unique_ptr<connectivity::InternetConnectionInterface> m_onlineState;
    QString m_sessionIdentifier;
    std::unique_ptr<launcher_metrics::MetricsManager> m_metricsManager;
    std::unique_ptr<authentication::Authenticator> m_authenticator;
    // The copy of the authenticator's timer that the current tick reads.
    fundamentals::Optional<AccessTokenTimer> m_accessTokenTimer;
    std::unique_ptr<launcher_application::ShutdownController> m_shutdownController;
    std::unique_ptr<launcher_application::GameLaunchController> m_gameLaunchController;
    std::unique_ptr<launcher_application::LauncherUpdateScheduler> m_updateScheduler;
    std::atomic<bool> m_updateReady{false};
    std::unique_ptr<gamepad::GamepadManager> m_gamepadManager;
    std::unique_ptr<launcher_application::GameHandler> m_gameHandler;
    std::unique_ptr<zelmod_handling::ModsDetector> m_modsDetector;
    std::unique_ptr<zelmod_handling::ModsManager> m_modsManager;
    std::function<std::uint64_t()> m_userIdProvider;
    std::unique_ptr<InitialGameLaunch> m_initialGameLaunch;
    std::unique_ptr<launcher_application::StoreHandler> m_storeHandler;
    std::unique_ptr<launcher_application::GoodieDownloader> m_goodieDownloader;
    std::unique_ptr<launcher_application::RewardsHandler> m_rewardsHandler;
};

} // namespace zel::launcher
