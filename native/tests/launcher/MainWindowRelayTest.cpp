#include "zel/authentication/Authenticator.h"
#include "zel/launcher/Application.h"
#include "zel/launcher/MainWindow.h"
#include "zel/launcher/MainWindowRelays.h"
#include "zel/launcher/StartUp.h"
#include "zel/launcher_application/GameLaunchController.h"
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
#include "zel/launcher_metrics/MetricsManager.h"
#include "zel/launcher_ui/BrowserWindow.h"
#include "zel/settings/LauncherSettings.h"

#include "tests/support/common/ArgumentCopies.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/SampleGameRecord.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// Failure messages show the texts.
void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

namespace zel::launcher {
namespace {

using environment::ZelDlcId;
using environment::ZelGameId;
using environment::ZelGoodieId;

// An argument of a relayed signal as the events below write it: values as text, a map as its
// "key=value" pairs, a list in brackets, a missing optional as "-".
template <typename Value>
QString describe(const Value& value)
{
    if constexpr (std::is_same_v<Value, QString>) {
        return value;
    } else if constexpr (std::is_same_v<Value, bool>) {
        return value ? QStringLiteral("1") : QStringLiteral("0");
    } else if constexpr (std::is_integral_v<Value>) {
        return QString::number(value);
    } else if constexpr (std::is_same_v<Value, QVariant>) {
        return value.type() == QVariant::StringList ? value.toStringList().join(',') : value.toString();
    } else if constexpr (std::is_same_v<Value, fundamentals::SupportedPlatform>) {
        return QString::fromStdString(value.value());
    } else if constexpr (requires { value.text(); }) {
        return value.text();
    } else if constexpr (requires { value.hasValue(); }) {
        return value.hasValue() ? describe(value.value()) : QStringLiteral("-");
    } else if constexpr (requires { value.firstKey(); }) {
        QStringList pairs;
        for (auto pair = value.begin(); pair != value.end(); ++pair) {
            pairs.append(pair.key() + '=' + describe(pair.value()));
        }
        return pairs.join(',');
    } else {
        QStringList items;
        for (const auto& item : value) {
            items.append(describe(item));
        }
        return '[' + items.join(',') + ']';
    }
}

// Records each emission of a signal as an event: the name, then each argument.
class EventRecorder {
public:
    explicit EventRecorder(std::vector<QString>& events)
        : m_events(events)
    {
    }

    template <typename Sender, typename Owner, typename... Arguments>
    void record(const Sender* sender, void (Owner::*signal)(Arguments...), const QString& name)
    {
        QObject::connect(sender, signal, &m_scope, [this, name](const std::decay_t<Arguments>&... arguments) {
            QStringList parts{name};
            (parts.append(describe(arguments)), ...);
            m_events.push_back(parts.join(' '));
        });
    }

private:
    std::vector<QString>& m_events;
    // Ends the recorder's connections with it.
    QObject m_scope;
};

// The launcher's application object on the sample installation with its window, connected as the
// start-up connects them, once for the whole suite: Qt WebEngine lives once per process. The tests
// run in their written order and leave the page-load watch to the next. Nothing leaves this
// machine: the metrics and authenticator executors are shut down first.
class RelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerLauncherMetaTypes();
        const std::string folder = std::string(ZEL_TEST_PROGRAM_FOLDER) + "/resources";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        std::ofstream(folder + "/certificates.pem").flush();
        s_clock = new test_support::ManualSteadyClock();
        s_arguments = new test_support::ArgumentCopies(std::vector<std::string>{
            "ZELlauncher", "--launcher-game-directory=" + std::string(ZEL_SAMPLE_INSTALLATION)});
        s_application = new Application(s_arguments->argc(), s_arguments->argv());
        s_application->metricsManager().executor().shutdown();
        s_application->authenticator()->executor().shutdown();
        MainWindowSettings settings;
        settings.page.gameId = s_application->configuration().initialGameId;
        settings.page.platform = s_application->configuration().platform;
        settings.webStorageFolder = test_support::webEngineStorageFolder();
        settings.gamepadManager = s_application->gamepadManager();
        settings.page.editions = {QStringLiteral("default")};
        settings.page.clientId = "client-7";
        s_window = new MainWindow(std::move(settings), *s_clock);
        connectMainWindow(*s_application, *s_window);
    }

    static void TearDownTestSuite()
    {
        delete s_window;
        delete s_application;
        delete s_arguments;
        delete s_clock;
    }

    inline static test_support::ManualSteadyClock* s_clock = nullptr;
    inline static test_support::ArgumentCopies* s_arguments = nullptr;
    inline static Application* s_application = nullptr;
    inline static MainWindow* s_window = nullptr;
};

// Each page request (a context slot as the page calls it) reaches its receiver on the application
// side, and each result that the application emits reaches its context, in order. Identifiers the
// launcher does not know are refused with the failure result of the context that asked.
TEST_F(RelayTest, everyRequestReachesItsReceiverAndEveryResultItsContext)
{
    using namespace launcher_frontend;
    Application& app = *s_application;
    const Contexts& contexts = s_window->contexts();
    std::vector<QString> events;
    EventRecorder recorder(events);

    // Where requests arrive: the application's signals, and the window's signals that
    // connectMainWindow hands to application slots.
    recorder.record(&app, &Application::virtualKeyboardRequested, "app virtualKeyboardRequested");
    recorder.record(&app, &Application::enableSteamGameLauncherMode, "app enableSteamGameLauncherMode");
    recorder.record(&app, &Application::disableSteamGameLauncherMode, "app disableSteamGameLauncherMode");
    recorder.record(&app, &Application::gamepadNameChanged, "app gamepadNameChanged");
    recorder.record(&app, &Application::launchGrimoval3ModsEditor, "app launchGrimoval3ModsEditor");
    recorder.record(&app, &Application::downloadGoodie, "app downloadGoodie");
    recorder.record(&app, &Application::openGoodiesDirectory, "app openGoodiesDirectory");
    recorder.record(&app, &Application::detectUnlockedRewards, "app detectUnlockedRewards");
    recorder.record(&app, &Application::launchNonInitialGame, "app launchNonInitialGame");
    recorder.record(&app, &Application::openDlcStorePage, "app openDlcStorePage");
    recorder.record(&app, &Application::requestQrCode, "app requestQrCode");
    recorder.record(&app, &Application::signInWithExternalBrowser, "app signInWithExternalBrowser");
    recorder.record(&app, &Application::cancelDeviceLogin, "app cancelDeviceLogin");
    recorder.record(&app, &Application::openGameStorePage, "app openGameStorePage");
    recorder.record(s_window, &MainWindow::signInWithAuthorizationCodeRequested, "window signInWithAuthorizationCode");
    recorder.record(s_window, &MainWindow::signOutRequested, "window signOutRequested");

    // Where results arrive.
    recorder.record(contexts.authentication, &AuthenticationContext::signInStateChanged, "authentication signInState");
    recorder.record(contexts.authentication, &AuthenticationContext::accessTokenChanged, "authentication accessToken");
    recorder.record(contexts.authentication, &AuthenticationContext::qrCodeReceived, "authentication qrCode");
    recorder.record(
        contexts.authentication, &AuthenticationContext::qrCodeRequestFailed, "authentication qrCodeRequestFailed");
    recorder.record(contexts.authentication, &AuthenticationContext::signOutFailed, "authentication signOutFailed");
    recorder.record(contexts.user, &UserContext::nameChanged, "user name");
    recorder.record(contexts.user, &UserContext::idChanged, "user id");
    recorder.record(contexts.game, &GameContext::launchFailed, "game launchFailed");
    recorder.record(contexts.game, &GameContext::detectedGamesChanged, "game detectedGames");
    recorder.record(contexts.game, &GameContext::lastPlayedChanged, "game lastPlayed");
    recorder.record(contexts.store, &StoreContext::openStoreFinished, "store openStoreFinished");
    recorder.record(contexts.system, &SystemContext::onlineStateChanged, "system onlineState");
    recorder.record(
        contexts.applicationWindow, &ApplicationWindowContext::isActiveChanged, "applicationWindow isActiveChanged");
    recorder.record(contexts.applicationWindow, &ApplicationWindowContext::virtualKeyboardInputFinished,
        "applicationWindow keyboardInput");
    recorder.record(contexts.mods, &ModsContext::isModsEnabledChanged, "mods isModsEnabled");
    recorder.record(contexts.mods, &ModsContext::modsDeployStarted, "mods started");
    recorder.record(contexts.mods, &ModsContext::modsDeployProgress, "mods progress");
    recorder.record(contexts.mods, &ModsContext::modsDeploySucceeded, "mods succeeded");
    recorder.record(contexts.mods, &ModsContext::modsDeployFailed, "mods failed");
    recorder.record(contexts.mods, &ModsContext::minGameVersionChanged, "mods minGameVersion");
    recorder.record(
        contexts.gamepad, &GamepadContext::settingSteamGameLauncherModeSucceeded, "gamepad launcherModeSucceeded");
    recorder.record(
        contexts.gamepad, &GamepadContext::settingSteamGameLauncherModeFailed, "gamepad launcherModeFailed");
    recorder.record(contexts.goodies, &GoodiesContext::downloadGoodieFinished, "goodies downloadGoodieFinished");
    recorder.record(contexts.goodies, &GoodiesContext::unlockedRewards, "goodies unlockedRewards");

    // The controllers' stand-ins answer within the request's call, through the application's own
    // connections, which come before the test's: a result may be recorded before its request.
    struct Row {
        const char* name;
        std::function<void()> trigger;
        std::vector<QString> expected;
    };
    const auto steam = fundamentals::SupportedPlatform(std::string("steam"));
    const std::vector<Row> rows{
        {"virtual keyboard (no Steam: ends at the application)",
            [&] { contexts.applicationWindow->showVirtualKeyboard("login", 20, true); },
            {"app virtualKeyboardRequested login 20 1"}},
        {"game-launcher mode on", [&] { contexts.gamepad->enableSteamGameLauncherMode(); },
            {"app enableSteamGameLauncherMode"}},
        {"game-launcher mode off", [&] { contexts.gamepad->disableSteamGameLauncherMode(); },
            {"app disableSteamGameLauncherMode"}},
        {"gamepad name", [&] { contexts.gamepad->gamepadNameChanged(QStringLiteral("DualPad")); },
            {"app gamepadNameChanged DualPad"}},
        {"mods editor", [&] { contexts.mods->launchGrimoval3ModsEditor(); }, {"app launchGrimoval3ModsEditor"}},
        // The downloader answers later, from its executor; the "goodie result" row relays an answer.
        {"goodie download", [&] { contexts.goodies->downloadGoodie("vantor3104", "soundtrack"); },
            {"app downloadGoodie vantor3104 soundtrack"}},
        {"goodie download of an unknown goodie is refused",
            [&] { contexts.goodies->downloadGoodie("vantor3104", "../../.ssh"); },
            {"goodies downloadGoodieFinished vantor3104 ../../.ssh 0"}},
        {"goodies folder", [&] { contexts.goodies->openGoodiesDirectory("grimoval3", "artbook"); },
            {"app openGoodiesDirectory grimoval3 artbook"}},
        {"goodies folder of an unknown game is refused",
            [&] { contexts.goodies->openGoodiesDirectory("C:/Windows", "artbook"); }, {}},
        // The rewards handler answers later, from the application's executor.
        {"unlocked rewards", [&] { contexts.goodies->detectUnlockedRewards("tallis"); },
            {"app detectUnlockedRewards tallis"}},
        {"unlocked rewards of an unknown game are refused", [&] { contexts.goodies->detectUnlockedRewards("tallis2"); },
            {"goodies unlockedRewards []"}},
        // The game handler has detected nothing here: it answers with a failure at once.
        {"non-initial launch", [&] { contexts.game->launchNonInitialGame("steam", "grimoval3"); },
            {"game launchFailed steam grimoval3", "app launchNonInitialGame steam grimoval3"}},
        {"non-initial launch of an unknown game is refused",
            [&] { contexts.game->launchNonInitialGame("steam", "cmd.exe"); }, {"game launchFailed steam cmd.exe"}},
        {"initial launch of an unknown edition is refused", [&] { contexts.game->launchInitialGame("../x"); },
            {"game launchFailed steam vantor3104"}},
        // Without the Steam client no store page opens.
        {"game store page", [&] { contexts.store->openGameStorePage("steam", "grimoval3"); },
            {"store openStoreFinished 0", "app openGameStorePage steam grimoval3"}},
        {"game store page of an unknown platform is refused",
            [&] { contexts.store->openGameStorePage("file:", "grimoval3"); }, {"store openStoreFinished 0"}},
        {"DLC store page", [&] { contexts.store->openDlcStorePage("steam", "vn_hollowPact"); },
            {"store openStoreFinished 0", "app openDlcStorePage steam vn_hollowPact"}},
        {"DLC store page of an unknown DLC is refused", [&] { contexts.store->openDlcStorePage("steam", "vn_x"); },
            {"store openStoreFinished 0"}},
        {"sign-in with an authorization code", [&] { contexts.authentication->signInWithAuthorizationCode("code-1"); },
            {"window signInWithAuthorizationCode code-1 " + authorizationCodeRedirectUri()}},
        // Offline, the authenticator signs out locally and answers within the request.
        {"sign-out", [&] { contexts.authentication->signOut(); },
            {"authentication signInState signedOut", "window signOutRequested"}},
        {"QR code", [&] { contexts.authentication->requestQrCode(); }, {"app requestQrCode"}},
        {"external browser", [&] { contexts.authentication->signInWithExternalBrowser(); },
            {"app signInWithExternalBrowser"}},
        {"device login cancelled", [&] { contexts.authentication->cancelDeviceLogin(); }, {"app cancelDeviceLogin"}},
        {"sign-in started", [&] { emit app.signInStarted(); }, {"authentication signInState inProgress"}},
        {"sign-in finished: the authentication context before the user's",
            [&] {
                authentication::SignInResult result;
                result.state = authentication::SignInResult::State::Success;
                result.accessToken = "access-1";
                result.userId = 9007199254740993U;
                result.userName = "Ada";
                emit app.signInFinished(authentication::AuthenticationMethod::QrCode, result);
            },
            {"authentication accessToken access-1", "authentication signInState succeeded", "user name Ada",
                "user id 9007199254740993"}},
        {"QR code received",
            [&] {
                emit app.qrCodeReceived(QStringLiteral("https://login.example/device"), QStringLiteral("M0 0h1v1H0z"),
                    fundamentals::chrono_algorithms::EpochTimePoint(std::chrono::seconds(1800000000)), 29);
            },
            {"authentication qrCode https://login.example/device M0 0h1v1H0z 1800000000 29"}},
        {"QR code failed", [&] { emit app.qrCodeRequestFailed(); }, {"authentication qrCodeRequestFailed"}},
        {"sign-out failed", [&] { emit app.signOutFailed(); }, {"authentication signOutFailed"}},
        {"online state", [&] { emit app.onlineStatusChanged(launcher_application::OnlineStatus::Online); },
            {"system onlineState Online"}},
        {"detected games",
            [&] {
                emit app.gamesDetected({{steam, {environment::game_ids::grimoval3}}});
            },
            {"game detectedGames steam=grimoval3"}},
        {"last played",
            [&] {
                emit app.lastPlayedChanged({{environment::game_ids::vantor3104,
                    configuration::ExecutableDescription(QStringLiteral("default"))}});
            },
            {"game lastPlayed vantor3104=default"}},
        {"store result", [&] { emit app.openStoreFinished(true); }, {"store openStoreFinished 1"}},
        {"active state", [&] { emit app.isActiveChanged(true); }, {"applicationWindow isActiveChanged 1"}},
        {"virtual keyboard text",
            [&] { emit app.virtualKeyboardInputFinished(fundamentals::Optional<std::string>(std::string("abc"))); },
            {"applicationWindow keyboardInput abc"}},
        {"mods switch", [&] { emit app.modsEnabledChanged(environment::game_ids::grimoval3, true); },
            {"mods isModsEnabled grimoval3=true"}},
        {"mods deployment",
            [&] {
                emit app.modsDeployStarted();
                emit app.modsDeployProgress(40);
                emit app.modsDeploySucceeded();
                emit app.modsDeployFailed(3);
            },
            {"mods started", "mods progress 40", "mods succeeded", "mods failed 3"}},
        {"minimum versions",
            [&] {
                emit app.minVersionsDetected(
                    {{environment::game_ids::grimoval3, game_handling::GameVersion(QStringLiteral("1.2"))}});
            },
            {"mods minGameVersion grimoval3=1.2"}},
        {"game-launcher mode results",
            [&] {
                emit app.settingSteamGameLauncherModeSucceeded();
                emit app.settingSteamGameLauncherModeFailed();
            },
            {"gamepad launcherModeSucceeded", "gamepad launcherModeFailed"}},
        {"goodie result",
            [&] {
                emit app.downloadGoodieFinished(environment::game_ids::tallis, environment::goodie_ids::artbook, true);
            },
            {"goodies downloadGoodieFinished tallis artbook 1"}},
        {"rewards result",
            [&] {
                emit app.unlockedRewards({1, 5});
            },
            {"goodies unlockedRewards [1,5]"}},
    };
    for (const Row& row : rows) {
        events.clear();
        row.trigger();
        EXPECT_EQ(events, row.expected) << row.name;
    }
}

// A page that fails to load and then never signals: one report per failure path, but the fallback
// edition is launched once.
TEST_F(RelayTest, aFailedPageThatNeverSignalsLaunchesTheFallbackOnce)
{
    // Ends the test\'s connections with the test.
    QObject scope;
    const test_support::TemporaryFolder folder;
    const std::string record = folder.filePath("game-starts");
    const test_support::ScopedEnvironmentVariable recording("ZEL_SAMPLE_GAME_RECORD", record);
    int failures = 0;
    QObject::connect(s_window, &MainWindow::frontEndLoadFailed, &scope, [&] { ++failures; });
    int launches = 0;
    QObject::connect(&s_application->gameLaunchController(),
        &launcher_application::GameLaunchController::launchSucceeded, &scope,
        [&](const fundamentals::Optional<configuration::ExecutableDescription>&) { ++launches; });

    // The silent test page loads; its fallback timer runs on the test's clock.
    ASSERT_TRUE(test_support::processEventsUntil([&] { return s_window->frontendLoadWatch().isRunning(); }));
    emit s_window->browserWindow().loadFinished(false);
    EXPECT_EQ(failures, 1);
    s_clock->advance(FrontendLoadWatch::timeout);
    auto* timer = s_window->findChild<QTimer*>(QStringLiteral("frontendLoadTimer"));
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(launches, 1);

    std::istringstream starts(test_support::waitForSampleGameStarts(record));
    std::string line;
    int started = 0;
    while (std::getline(starts, line)) {
        ++started;
        EXPECT_EQ(line.substr(0, line.find('\t')), std::string(ZEL_SAMPLE_INSTALLATION) + "/bin/x64");
    }
    EXPECT_EQ(started, 1);
}

// Requests whose receiver is an application slot: each leaves its trace there.
TEST_F(RelayTest, requestsForApplicationSlotsReachThem)
{
    // Ends the test\'s connections with the test.
    QObject scope;
    using namespace launcher_frontend;
    const Contexts& contexts = s_window->contexts();
    test_support::DefaultLoggerCapture log;

    contexts.application->setLanguage(QStringLiteral("de-DE"));
    EXPECT_EQ(settings::language(s_application->settings()).value(), fundamentals::language::NivLanguage::German);

    contexts.mods->setModsEnabled(QStringLiteral("vantor3104"), false);
    const auto switches = settings::userGameModsEnabled(s_application->settings(), 0);
    ASSERT_TRUE(switches.contains(QStringLiteral("vantor3104")));
    EXPECT_FALSE(switches.at(QStringLiteral("vantor3104")));
    contexts.mods->setModsEnabled(QStringLiteral("grimoval3"), true);
    EXPECT_TRUE(log.contains("Setting mods for NonInitial game (grimoval3) is not supported."));
    contexts.mods->setModsEnabled(QStringLiteral("grimoval4"), true);
    EXPECT_TRUE(log.contains("Refused to change the mods switch of the unknown game 'grimoval4'."));

    contexts.mods->abortModsDeploy();
    EXPECT_TRUE(log.contains("Ignoring ZELmod deploy abort request, as it's not in progress."));
    contexts.mods->openModsErrorLog();
    EXPECT_TRUE(log.contains("Cannot open the ZELmod error log as it is not set."));
    // The page's event goes on to the metrics manager (whose executor, shut down here, drops it).
    int metricsEvents = 0;
    QObject::connect(s_window, &MainWindow::frontendMetricsDataReceived, &scope,
        [&](const QString& type, const QString&, const QVariant&) { metricsEvents += type == "page_view" ? 1 : 0; });
    contexts.metrics->send(QStringLiteral("page_view"), QStringLiteral("2026-12-14T10:00:00Z"), QVariant());
    EXPECT_EQ(metricsEvents, 1);

    // The page's load signal: the window stops its fallback and the application looks for mods.
    std::vector<fundamentals::Optional<bool>> switchesSent;
    QObject::connect(s_application, &Application::modsEnabledChanged, &scope,
        [&](const ZelGameId&, const fundamentals::Optional<bool>& value) { switchesSent.push_back(value); });
    contexts.application->frontendLoadFinished();
    EXPECT_TRUE(log.contains("Successfully loaded the GUI."));
    EXPECT_TRUE(s_window->frontendLoadWatch().isSignalled());
    ASSERT_EQ(switchesSent.size(), 1U);
    EXPECT_FALSE(switchesSent.front().hasValue());
}

} // namespace
} // namespace zel::launcher
