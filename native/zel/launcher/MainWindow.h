#pragma once

#include "zel/authentication/SignInResult.h"
#include "zel/configuration/ExecutableDescription.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/frontend_contexts/ContextRegistration.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/language/Language.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameData.h"
#include "zel/game_handling/GameDetector.h"
#include "zel/game_handling/GameVersion.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/launcher/FrontendLoadWatch.h"
#include "zel/launcher/SessionBusWarmUp.h"
#include "zel/launcher_application/OnlineStatus.h"
#include "zel/launcher_ui/QScreenProxy.h"

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtWidgets/QMainWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class QTimer;

namespace zel::browser {
class RequestInterceptor;
}
namespace zel::gamepad {
class GamepadManager;
}
namespace zel::launcher_frontend {
class ApplicationContext;
class ApplicationWindowContext;
class AuthenticationContext;
class ConfigurationContext;
class GameContext;
class GamepadContext;
class GoodiesContext;
class LogContext;
class MetricsContext;
class ModsContext;
class StoreContext;
class SystemContext;
class UserContext;
} // namespace zel::launcher_frontend
namespace zel::launcher_ui {
class BrowserWindow;
class ScreenProxyInterface;
class WindowScaler;
} // namespace zel::launcher_ui

namespace zel::launcher {

// What the contexts are built from.
struct ContextInputs {
    // The language of launcher.ini, English when none is stored.
    fundamentals::language::NivLanguage language = fundamentals::language::NivLanguage::English;
    // The initial game.
    environment::ZelGameId gameId;
    fundamentals::SupportedPlatform platform{std::string("unknown")};
    fundamentals::Optional<std::string> gameVersion;
    // At most the initial game, when a minimum version is known.
    std::map<environment::ZelGameId, std::string> minimumGameVersions;
    // From the newest save.
    fundamentals::Optional<game_handling::GameData> characterData;
    QList<int> connectedControllers;
    // The names of the initial game's editions, the ones the page may launch.
    std::set<QString> editions;
    // The installed edition of the initial game, when known.
    fundamentals::Optional<QString> editionName;
    bool isOnSteamDeck = false;
    // The account service's client id.
    std::string clientId;
    // False for the two games that sign in with the legacy account.
    bool useZelAuth = true;
    // The experiment variant of launcher.ini.
    int variant = 0;
};

// The thirteen channel objects of the page.
struct Contexts {
    launcher_frontend::ApplicationContext* application = nullptr;
    launcher_frontend::ApplicationWindowContext* applicationWindow = nullptr;
    launcher_frontend::AuthenticationContext* authentication = nullptr;
    launcher_frontend::LogContext* log = nullptr;
    launcher_frontend::MetricsContext* metrics = nullptr;
    launcher_frontend::UserContext* user = nullptr;
    launcher_frontend::GameContext* game = nullptr;
    launcher_frontend::ModsContext* mods = nullptr;
    launcher_frontend::StoreContext* store = nullptr;
    launcher_frontend::SystemContext* system = nullptr;
    launcher_frontend::GamepadContext* gamepad = nullptr;
    launcher_frontend::ConfigurationContext* configuration = nullptr;
    launcher_frontend::GoodiesContext* goodies = nullptr;
};

// Builds every context, one line each, as Qt children of the parent.
[[nodiscard]] Contexts makeContexts(QObject& parent, ContextInputs inputs);

// The registrations of every context below the owner, in the order the page gets them: by channel
// name; a record equal to one already taken is dropped.
[[nodiscard]] std::set<frontend_contexts::ContextRegistration> collectContextRegistrations(const QObject& owner);

// Where the window stands when centred at construction; may be negative on a small screen.
[[nodiscard]] QPoint centredPosition(const QSize& availableSize, const QSize& windowSize);
// The geometry of a scaling step that centres: the top never above the screen's top, the left
// side not limited.
[[nodiscard]] QRect centredScaledGeometry(const QSize& availableSize, const QSize& newSize);

// What the window is built from, in the order the start-up gathers it.
struct MainWindowSettings {
    // What the page's contexts show; the window fills in the gamepad manager's connected
    // controllers.
    ContextInputs page;
    // The web view's cache and storage.
    QString webStorageFolder;
    // None without gamepads; it must outlive the window.
    gamepad::GamepadManager* gamepadManager = nullptr;
};

// The launcher's only window: frameless, 1000 x 800 at 96 DPI, showing the page of the "gui"
// folder. It owns the contexts through which the page talks to the native side, and every page
// request and every result crosses it (MainWindowRelays.h). It watches the page's load (a 15 second fallback), follows
// the window to other screens and applies the scaler's sizes. It never shows itself: the page or the application asks
// for it. Main thread.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize normalisedSize{1000, 800};

    // The clock (for the load watch) must outlive the window.
    explicit MainWindow(
        MainWindowSettings settings, const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    ~MainWindow() override;

    [[nodiscard]] const Contexts& contexts() const noexcept { return m_contexts; }
    [[nodiscard]] launcher_ui::BrowserWindow& browserWindow() const { return *m_browserWindow; }
    [[nodiscard]] launcher_ui::WindowScaler& windowScaler() const { return *m_windowScaler; }
    [[nodiscard]] const FrontendLoadWatch& frontendLoadWatch() const noexcept { return m_frontendLoadWatch; }

signals:
    void accessTokenRefreshed(zel::http::AuthenticationTokens result);
    void launchInitialGame(const zel::configuration::ExecutableDescription& description);
    void frontendMetricsDataReceived(const QString& type, const QString& date, const QVariant& data);
    void languageChangeRequested(zel::fundamentals::language::NivLanguage newLanguage);
    void movedToAnotherScreen(
        zel::launcher_ui::ScreenProxyInterface& oldScreen, zel::launcher_ui::ScreenProxyInterface& newScreen);
    void signInWithAuthorizationCodeRequested(const QString& code, const QString& redirectUri);
    void signOutRequested();
    void onlineStatusChanged(zel::launcher_application::OnlineStatus onlineStatus);
    void launchNonInitialGame(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void launchFailed(const zel::fundamentals::SupportedPlatform& sp, const zel::environment::ZelGameId& rgi);
    void gamesDetected(const zel::game_handling::DetectedGames& detected);
    void lastPlayedChanged(
        const std::map<zel::environment::ZelGameId, zel::configuration::ExecutableDescription>& executables);
    void frontEndLoadSucceeded();
    void frontEndLoadFailed();
    void modsEnabledChanged(
        const zel::environment::ZelGameId& gameId, const zel::fundamentals::Optional<bool>& isEnabled);
    void modsEnabledChangeRequested(const zel::environment::ZelGameId& gameId, bool isSet);
    void modsDeployStarted();
    void modsDeployProgress(int completed);
    void modsDeploySucceeded();
    void modsDeployFailed(int exitCode);
    void modsDeployAbortRequested();
    void openModsErrorLog();
    void launchGrimoval3ModsEditor();
    void minVersionsDetected(const std::map<zel::environment::ZelGameId, zel::game_handling::GameVersion>& minVersions);
    void isActiveChanged(bool isActive);
    void requestQrCode();
    void qrCodeReceived(QString registrationUrl, QString qrCode,
        zel::fundamentals::chrono_algorithms::EpochTimePoint expiresAt, int size);
    void qrCodeRequestFailed();
    void openInExternalBrowser(QString url);
    void cancelDeviceLogin();
    void signInCancelled();
    void signInFinished(zel::authentication::AuthenticationMethod method, zel::authentication::SignInResult result);
    void signInStarted();
    void signInWithExternalBrowser();
    void signOutFinished();
    void signOutFailed();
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

public slots:
    void onWindowScaled(const QSize& newSize, double newScalingFactor, bool shouldCenter);
    void onStartFrontendTimer();
    void onOnlineStatusChanged(zel::launcher_application::OnlineStatus onlineStatus);
    void onBringToFront();

private slots:
    void onWebChannelSetupFinished();
    void onFrontendLoadFinished();
    void detectScreenChange();
    void onLoadFinished(bool success);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The window's own connections: the page-load watch and the scaling.
    void connectWindow();
    void onFrontendLoadTimeout();
    void scheduleReport(const std::string& failureReason);
    [[nodiscard]] std::unique_ptr<launcher_ui::QScreenProxy> currentScreen() const;

    // First, so that the bus connects while the rest of the window and its browser are built.
    SessionBusWarmUp m_sessionBusWarmUp;
    Contexts m_contexts;
    // Used by the view until it is gone: released after the browser window.
    std::unique_ptr<browser::RequestInterceptor> m_requestInterceptor;
    launcher_ui::BrowserWindow* m_browserWindow = nullptr;
    launcher_ui::QScreenProxy m_screen;
    launcher_ui::WindowScaler* m_windowScaler = nullptr;
    QTimer* m_screenChangeTimer = nullptr;
    QTimer* m_frontendLoadTimer = nullptr;
    FrontendLoadWatch m_frontendLoadWatch;
    QString m_gameId;
};

} // namespace zel::launcher
