#pragma once

#include "zel/configuration/ExecutableDescription.h"
#include "zel/configuration/LauncherConfiguration.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/Optional.h"
#include "zel/fundamentals/PauseSignal.h"
#include "zel/fundamentals/SimpleClock.h"
#include "zel/game_handling/GameVersion.h"
#include "zel/launcher/ApplicationTick.h"
#include "zel/launcher/InternetMonitor.h"
#include "zel/launcher_application/LauncherOptions.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/scheduling/SleepController.h"

#include <QtCore/QSettings>
#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zel::gamepad {
class GamepadManager;
}
namespace zel::http {
class HttpClientManager;
}
namespace zel::launcher_metrics {
class MetricsManager;
}
namespace zel::steam_sdk {
class SteamApiUtils;
}

namespace zel::launcher {

class GameHandler;
class GameLaunchController;
class GoodieDownloader;
class InitialGameLaunch;
class LauncherUpdateScheduler;
class ModsDetector;
class ModsManager;
class RewardsHandler;
class ShutdownController;
class StoreHandler;

// Which account service signs the player in.
enum class AuthenticatorKind {
    // The maker's account service.
    Zel,
    // The group store's legacy account service, for the games sold only through it.
    LegacyNiv,
};

// The legacy account for "tallis" and "tallisLoneSeer", the maker's account for every other game.
[[nodiscard]] AuthenticatorKind authenticatorKind(const environment::ZelGameId& initialGameId);

// The launcher's application object: owns everything that lives for the whole run, drives the
// periodic work and takes the start action on the first turn of the event loop. Built, used and
// destroyed on the main thread.
class Application : public QApplication {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    // Throws what reading the game installation's configuration throws. The clock, when given,
    // must outlive the application (tests move it by hand); otherwise the steady clock.
    Application(int& argc, char** argv, const Clock* clock = nullptr);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    [[nodiscard]] const launcher_application::LauncherOptions& options() const noexcept { return m_options; }
    [[nodiscard]] const configuration::LauncherConfiguration& configuration() const noexcept { return m_configuration; }
    [[nodiscard]] QSettings& settings() { return *m_settings; }
    [[nodiscard]] gamepad::GamepadManager& gamepadManager() { return *m_gamepadManager; }
    [[nodiscard]] GameLaunchController& gameLaunchController() { return *m_gameLaunchController; }
    [[nodiscard]] ShutdownController& shutdownController() { return *m_shutdownController; }
    [[nodiscard]] LauncherUpdateScheduler& updateScheduler() { return *m_updateScheduler; }
    [[nodiscard]] scheduling::OperationExecutor& executor() { return m_executor; }
    [[nodiscard]] const QString& sessionIdentifier() const noexcept { return m_sessionIdentifier; }
    [[nodiscard]] AuthenticatorKind authenticator() const noexcept { return m_authenticatorKind; }

    [[nodiscard]] bool isOnSteamDeck() const;
    [[nodiscard]] bool usesMakerAccount() const;
    [[nodiscard]] configuration::ExecutableDescription fallbackEditionName() const;
    [[nodiscard]] game_handling::GameVersion detectFallbackGameVersion() const;
    // The account service's client id; empty until the authenticator is part of the program.
    [[nodiscard]] std::string authenticatorClientId() const;
    [[nodiscard]] std::uint64_t currentUserId() const;

signals:
    void onlineStatusChanged(zel::launcher::OnlineStatus onlineStatus);
    void launchFailed(const zel::fundamentals::SupportedPlatform& sp, const zel::environment::ZelGameId& rgi);
    void isActiveChanged(bool isActive);
    void modsEnabledChanged(
        const zel::environment::ZelGameId& gameId, const zel::fundamentals::Optional<bool>& isEnabled);
    void performDelayedLaunch();
    void gamepadNameChanged(const zel::fundamentals::Optional<QString>& name);
    void detectUnlockedRewards(const zel::environment::ZelGameId& game);
    void unlockedRewards(const QVector<int>& unlockedRewards);
    void openStoreFinished(bool wasSuccessful);

public slots:
    void onLaunchInitialGame(const zel::configuration::ExecutableDescription& description);
    bool shouldDelayVn31WithModsForLaunch(const zel::configuration::ExecutableDescription& description);
    void onModsEnabledChangeRequested(const zel::environment::ZelGameId& gameId, bool isEnabled);
    void onModsDeployAbortRequested();
    void onOpenModsErrorLog();

    // The application will not run (another launcher holds the guard): its start action and
    // periodic service calls must not fire while the emergency launch processes events.
    void abandonStart();

private slots:
    void processData();
    void onModsFound();
    void onDeploySucceeded();
    void onDeployFailed();

private:
    void connectMembers();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onConnectivityStatusChanged(OnlineStatus status);
    void launchHeadlessGame();
    void scheduleGameDetection();
    void chooseInitialLanguage();
    [[nodiscard]] TickParts tickParts();

    launcher_application::LauncherOptions m_options;
    configuration::LauncherConfiguration m_configuration;
    std::optional<QSettings> m_settings;
    // The group store SDK holder: not part of this program yet, so the SDK never runs.
    // Engaged while the Steam API runs; its reset shuts the API down.
    std::unique_ptr<fundamentals::NamedDeferredAction> m_steamApi;
    steam_sdk::SteamApiUtils* m_steamApiUtils = nullptr;
    QTimer* m_processDataTimer = nullptr;
    bool m_startAbandoned = false;
    scheduling::SleepController m_sleepController;
    fundamentals::PauseSignal m_pause;
    http::HttpClientManager* m_httpClientManager = nullptr;
    InternetMonitor* m_internetMonitor = nullptr;
    QString m_sessionIdentifier;
    // Sends through the HTTP client manager, so it goes before it.
    std::unique_ptr<launcher_metrics::MetricsManager> m_metricsManager;
    fundamentals::StdChronoClock<std::chrono::steady_clock> m_steadyClock;
    const Clock& m_clock;
    AuthenticatorKind m_authenticatorKind;
    ShutdownController* m_shutdownController = nullptr;
    GameLaunchController* m_gameLaunchController = nullptr;
    std::unique_ptr<LauncherUpdateScheduler> m_updateScheduler;
    std::atomic<bool> m_updaterAllowedOnQuit{true};
    std::atomic<bool> m_updateReady{false};
    std::unique_ptr<gamepad::GamepadManager> m_gamepadManager;
    scheduling::OperationExecutor m_executor;
    GameHandler* m_gameHandler = nullptr;
    ModsDetector* m_modsDetector = nullptr;
    ModsManager* m_modsManager = nullptr;
    std::function<std::uint64_t()> m_userIdProvider;
    InitialGameLaunch* m_initialGameLaunch = nullptr;
    StoreHandler* m_storeHandler = nullptr;
    GoodieDownloader* m_goodieDownloader = nullptr;
    RewardsHandler* m_rewardsHandler = nullptr;
};

} // namespace zel::launcher
