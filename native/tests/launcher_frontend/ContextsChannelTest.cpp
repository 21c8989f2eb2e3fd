/*
 * Runs the contexts against a real web page and checks both directions: native values and their
 * changes reach JavaScript, and JavaScript calls reach native signals. The fixture writes a blank
 * page, builds the contexts, and hands their registrations to a browser window, after which the
 * page finds them as objects such as window.user. One script reads all values as a single JSON
 * text. The page lives in another process, so the tests show the window first and then poll with
 * an event loop until the expected value appears.
 */
#include "zel/launcher_frontend/external/launcher_frontend/AuthenticationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/ConfigurationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GameContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/StoreContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/SystemContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/UserContext.h"

#include "zel/browser/RequestInterceptor.h"
#include "zel/launcher_ui/BrowserWindow.h"

#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QMainWindow>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>

namespace zel::launcher_frontend {
namespace {

using authentication::AuthenticationMethod;
using authentication::SignInResult;
using test_support::processEventsUntil;

// Everything the page reads of the five contexts, as one JSON text.
constexpr const char* readEverything = R"js(JSON.stringify({
  signInState: window.authentication.signInState,
  accessToken: window.authentication.accessToken,
  useZelAuth: window.authentication.useZelAuth,
  deviceLoginUrl: window.authentication.deviceLoginUrl,
  userId: window.user.id,
  userName: window.user.name,
  avatar: window.user.avatar,
  gameId: window.game.gameId,
  platform: window.game.platform,
  gameVersion: window.game.gameVersion,
  characterBodyGender: window.game.characterBodyGender,
  executables: window.game.executables,
  editionName: window.game.editionName,
  detectedGames: window.game.detectedGames,
  lastPlayed: window.game.lastPlayed,
  os: window.system.os,
  onlineState: window.system.onlineState,
  country: window.system.country,
  storeRegion: window.system.storeRegion,
  isOnSteamDeck: window.system.isOnSteamDeck,
  authenticationHost: window.configuration.authenticationHost,
  embedHost: window.configuration.embedHost
}))js";

// The contexts in a real browser window whose page is a blank document in a "gui" folder.
class ContextsChannelTest : public ::testing::Test {
protected:
    ContextsChannelTest()
    {
        // The page must be on disk before the window is built at the end of this constructor,
        // because that is handed its address.
        folder.writeFile(
            "gui/index.html", "<!DOCTYPE html><html><head><title>index</title></head><body></body></html>");
        const QString gui = QString::fromStdString(folder.filePath("gui"));
        interceptor = std::make_unique<browser::RequestInterceptor>(browser::ContentPolicy(gui, {}));
        mainWindow = std::make_unique<QMainWindow>();
        // The contexts are children of the main window, which deletes them; the raw pointers in
        // the fixture only give access.
        authentication = new AuthenticationContext(true, mainWindow.get());
        user = new UserContext(mainWindow.get());
        game = new GameContext(QStringLiteral("grimoval3"), QStringLiteral("steam"), {},
            fundamentals::Optional<game_handling::GameData>(game_handling::GameData{
                fundamentals::Optional<game_handling::GameData::Gender>(game_handling::GameData::Gender::Female), {}}),
            {configuration::ExecutableDescription(QStringLiteral("Standard")),
                configuration::ExecutableDescription(QStringLiteral("Complete"))},
            {}, mainWindow.get());
        system = new SystemContext(true, fundamentals::Optional<std::string>("POL"), mainWindow.get());
        configurationContext = new ConfigurationContext(mainWindow.get());
        store = new StoreContext(mainWindow.get());
        // The window takes the whole set in its constructor, so a new context has to be built and
        // added here before that call. One left out would make the read script fail on the page.
        const std::set<frontend_contexts::ContextRegistration> registrations{authentication->registration(),
            user->registration(), game->registration(), system->registration(), configurationContext->registration(),
            store->registration()};
        window = new launcher_ui::BrowserWindow(mainWindow.get(), QSize(400, 300),
            QUrl::fromLocalFile(gui + "/index.html"), *interceptor, registrations, "ZELlauncher/1.0.0.0 (test)",
            test_support::webEngineStorageFolder(), mainWindow.get(), [](const QUrl&) {});
    }

    ~ContextsChannelTest() override
    {
        // The browser window was given the interceptor by reference, so the main window and
        // everything in it must go before the interceptor does.
        mainWindow.reset();
        interceptor.reset();
    }

    // Until the contexts are on the page the script throws and yields no text, which parses to an
    // empty object. Callers can therefore simply poll this for a key or a value.
    [[nodiscard]] QJsonObject pageView() const
    {
        return QJsonDocument::fromJson(
            test_support::runJavaScript(*window->webView()->page(), readEverything).toString().toUtf8())
            .object();
    }

    // Being the first member, the folder is destroyed last, after the window that shows a page
    // from it.
    test_support::TemporaryFolder folder;
    std::unique_ptr<browser::RequestInterceptor> interceptor;
    std::unique_ptr<QMainWindow> mainWindow;
    AuthenticationContext* authentication = nullptr;
    UserContext* user = nullptr;
    GameContext* game = nullptr;
    SystemContext* system = nullptr;
    ConfigurationContext* configurationContext = nullptr;
    StoreContext* store = nullptr;
    launcher_ui::BrowserWindow* window = nullptr;
};

TEST_F(ContextsChannelTest, thePageReadsThePropertiesAndFollowsTheirChanges)
{
    mainWindow->show();
    // JSON leaves out undefined values, so this key appears only once the script ran without error
    // and the configuration has its host. Without this wait, the reads below could see an empty
    // object.
    ASSERT_TRUE(processEventsUntil([this] { return pageView().contains("embedHost"); }));

    QJsonObject seen = pageView();
    EXPECT_EQ(seen.value("signInState").toString(), "notAttempted");
    // A missing key would be undefined and not null, so this also proves that the page was given
    // an explicit null.
    EXPECT_TRUE(seen.value("accessToken").isNull());
    EXPECT_EQ(seen.value("useZelAuth").toBool(), true);
    EXPECT_EQ(seen.value("deviceLoginUrl").toString(), "");
    EXPECT_TRUE(seen.value("userId").isNull());
    EXPECT_TRUE(seen.value("avatar").isNull());
    EXPECT_EQ(seen.value("gameId").toString(), "grimoval3");
    EXPECT_EQ(seen.value("platform").toString(), "steam");
    EXPECT_TRUE(seen.value("gameVersion").isNull());
    EXPECT_EQ(seen.value("characterBodyGender").toString(), "Female");
    // The fixture passes Standard before Complete; the page gets them in alphabetical order.
    EXPECT_EQ(seen.value("executables").toVariant().toStringList(), (QStringList{"Complete", "Standard"}));
    EXPECT_TRUE(seen.value("editionName").isNull());
    EXPECT_EQ(seen.value("os").toString(), "windows");
    EXPECT_EQ(seen.value("onlineState").toString(), "Unknown");
    EXPECT_EQ(seen.value("country").toString(), "POL");
    // The store region is a two-letter code derived from the three-letter country: POL becomes PL.
    EXPECT_EQ(seen.value("storeRegion").toString(), "PL");
    EXPECT_EQ(seen.value("isOnSteamDeck").toBool(), true);
    // The hosts come from the configuration, so only the scheme in front of them is fixed here.
    EXPECT_TRUE(seen.value("authenticationHost").toString().startsWith("https://"));
    EXPECT_TRUE(seen.value("embedHost").toString().startsWith("https://"));

    SignInResult result;
    result.state = SignInResult::State::Success;
    result.accessToken = "page-token";
    result.userId = std::numeric_limits<std::uint64_t>::max();
    result.userName = "Wanderer";
    result.avatarUrl = "https://cdn.example.test/a.png";
    result.avatar2xUrl = "https://cdn.example.test/a@2x.png";
    // The contexts do not pass results to each other, so the same result is reported to both, one
    // for the token and one for the user data.
    authentication->onSignInFinished(AuthenticationMethod::QrCode, result);
    user->onSignInFinished(AuthenticationMethod::QrCode, result);
    system->setOnlineState(environment::OnlineStatus::Online);
    // Maps a platform to the games found on it; the page sees an object with the platform as key
    // and a list of ids as value.
    game->onGamesDetected({{fundamentals::SupportedPlatform("epic"), {environment::game_ids::tallis}}});
    game->onLastPlayedChanged(
        {{environment::game_ids::grimoval3, configuration::ExecutableDescription(QStringLiteral("Complete"))}});

    // Changes reach the page some time after the native call, and these three values belong to
    // three different contexts. Each is waited for by itself, since the arrival of one says
    // nothing about another.
    ASSERT_TRUE(processEventsUntil([this] { return pageView().value("signInState").toString() == "succeeded"; }));
    ASSERT_TRUE(processEventsUntil([this] { return pageView().value("onlineState").toString() == "Online"; }));
    ASSERT_TRUE(processEventsUntil([this] { return pageView().value("userName").toString() == "Wanderer"; }));
    seen = pageView();
    EXPECT_EQ(seen.value("accessToken").toString(), "page-token");
    // The full 64-bit id, as text: a number would have lost its last digits.
    EXPECT_EQ(seen.value("userId").toString(), "18446744073709551615");
    // The avatar is an object with both addresses, so it is read one level deeper than the plain
    // texts.
    EXPECT_EQ(seen.value("avatar").toObject().value("avatar2x").toString(), "https://cdn.example.test/a@2x.png");
    EXPECT_EQ(seen.value("detectedGames").toObject().value("epic").toVariant().toStringList(), QStringList{"tallis"});
    EXPECT_EQ(seen.value("lastPlayed").toObject().value("grimoval3").toString(), "Complete")
        << QJsonDocument(seen).toJson().toStdString();
}

TEST_F(ContextsChannelTest, thePagesRequestsArriveAndAnUnknownStoreIdIsAnswered)
{
    // One list for all three signals, so that the order in which the page's calls arrive can be
    // compared too.
    std::vector<std::string> events;
    QObject::connect(store, &StoreContext::openStoreFinished,
        [&events](bool wasSuccessful) { events.push_back(wasSuccessful ? "finished true" : "finished false"); });
    QObject::connect(store, &StoreContext::openGameStorePageRequested,
        [&events](const fundamentals::SupportedPlatform&, const environment::ZelGameId& id) {
            events.push_back("store " + id.text().toStdString());
        });
    QObject::connect(authentication, &AuthenticationContext::signInWithExternalBrowserRequested,
        [&events] { events.emplace_back("external browser"); });
    mainWindow->show();
    // The script below uses window.store and window.authentication, which exist only once the
    // contexts are on the page.
    ASSERT_TRUE(processEventsUntil([this] { return pageView().contains("embedHost"); }));

    (void)test_support::runJavaScript(*window->webView()->page(),
        "window.store.openStoreFinished.connect(function (ok) { window.storeAnswer = ok; });"
        "window.store.openGameStorePage('steam', 'notAGame');"
        "window.store.openGameStorePage('steam', 'tallis');"
        "window.authentication.signInWithExternalBrowser(); true");

    // Three page calls to native methods must give three events. The unknown id ends in "finished
    // false" without a store request, tallis becomes a request, and the browser sign-in comes
    // last, in the order of the calls.
    ASSERT_TRUE(processEventsUntil([&events] { return events.size() == 3; }));
    EXPECT_EQ(events, (std::vector<std::string>{"finished false", "store tallis", "external browser"}));
    // The answer travels back to the page later, so it is polled for as well. The strict
    // comparison matters: before the answer arrives the variable is undefined, which must not pass
    // for false.
    EXPECT_TRUE(processEventsUntil([this] {
        return test_support::runJavaScript(*window->webView()->page(), "window.storeAnswer === false").toBool();
    }));
}

} // namespace
} // namespace zel::launcher_frontend
