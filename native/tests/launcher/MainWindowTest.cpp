/*
 * Runs the launcher's main window with a real web engine page and checks the traffic between page
 * and window in both directions. Scripts run in the page read context properties and call context
 * slots; the slots surface as signals of the window, which the test records as text. In the other
 * direction the test emits the window's signals itself and reads back what the page's handlers
 * received. The steps build on each other: the page has to be connected before any script uses a
 * context, and page handlers have to be attached before the signals are emitted. Results that
 * cross the channel are awaited by processing events.
 */
#include "zel/launcher/MainWindow.h"
#include "zel/launcher/StartUp.h"

#include "zel/authentication/SignInResult.h"
#include "zel/launcher_ui/WindowScaler.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QScreen>
#include <QtWebEngineWidgets/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace zel::launcher {
namespace {

// The window shows the sample page of the program's "gui" folder, which reads the contexts' state
// and calls their slots.
TEST(MainWindow, theSamplePageShowsTheContextsAndCallsTheirSlots)
{
    registerLauncherMetaTypes();
    MainWindowSettings settings;
    settings.page.gameId = environment::game_ids::vantor3104;
    settings.page.platform = fundamentals::SupportedPlatform(std::string("steam"));
    settings.webStorageFolder = test_support::webEngineStorageFolder();
    settings.page.editions = {QStringLiteral("default")};
    // Comes back below as "client-7" in the page's table, which shows that the settings reach the
    // page.
    settings.page.clientId = "client-7";
    MainWindow window(std::move(settings));
    // The page shows the window when it wants it; this page does not.
    window.show();
    // The view is a child inside the window, so it is looked up by type. The assertion ends the
    // test before the null pointer would be dereferenced for its page.
    auto* view = window.findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    QWebEnginePage& page = *view->page();

    // Results are compared as text, so the scripts turn booleans and structures into strings
    // themselves with String() or JSON.stringify().
    const auto text = [&](const char* script) { return test_support::runJavaScript(page, script).toString(); };
    // Once its contexts are there, the page asks for the size it is laid out for (at 96 DPI) and
    // shows whole in it: the window takes that size scaled to the screen's DPI when the screen
    // has the room. The new size is the page's word that it is connected.
    const QSize pageSize = launcher_ui::internals::scaled(QSize(1000, 800), window.screen()->logicalDotsPerInch() / 96);
    // expandedTo takes the larger value per dimension, so equality means that the page fits both
    // ways. With 1280 by 720 available and a page of 1000 by 800 the result is 1280 by 800, which
    // differs and stops the test here.
    ASSERT_EQ(window.screen()->availableSize().expandedTo(pageSize), window.screen()->availableSize());
    // An assertion rather than an expectation, because the scripts below use contexts that exist
    // only once the page is connected.
    ASSERT_TRUE(
        test_support::processEventsUntil([&] { return window.size() == pageSize && view->size() == pageSize; }));
    EXPECT_EQ(text("document.getElementById('status').textContent"), "Connected to the launcher.");
    // The scroll size exceeds the inner size as soon as content overflows, so this holds only when
    // the page needs no scrolling in either direction.
    EXPECT_EQ(text("String(document.documentElement.scrollWidth <= window.innerWidth"
                   " && document.documentElement.scrollHeight <= window.innerHeight)"),
        "true");
    const QString table = text("document.getElementById('contexts').innerText");
    // The quotation marks are part of the text searched for: the table shows strings in their
    // quoted form.
    EXPECT_TRUE(table.contains("\"client-7\"")) << table.toStdString();
    EXPECT_TRUE(table.contains("\"en-US\"")) << table.toStdString();

    (void)text("document.getElementById('language-de').click()");
    // The click returns before the new language has to be visible, so the table is read again on
    // each round until it shows it.
    EXPECT_TRUE(test_support::processEventsUntil(
        [&] { return text("document.getElementById('contexts').innerText").contains("\"de-DE\""); }));

    const QString shot = QCoreApplication::applicationDirPath() + "/main-window.png";
    // The picture is a by-product for people to look at; failing to save it does not fail the
    // test.
    if (window.grab().save(shot)) {
        std::cout << "Screenshot of the window: " << shot.toStdString() << '\n';
    }

    // Every context of the program through the channel: a property of each arrives with its JSON
    // type, one slot of each reaches the window, and native results reach the page.
    EXPECT_EQ(text("JSON.stringify([typeof application.variant, typeof applicationWindow.isActive,"
                   " typeof authentication.signInState, typeof configuration.authenticationHost,"
                   " typeof game.detectedGames, Array.isArray(game.executables), typeof game.lastPlayed,"
                   " Array.isArray(gamepad.connectedControllers), typeof goodies.downloadGoodie, typeof log.info,"
                   " typeof metrics.send, typeof mods.isModsEnabled, Array.isArray(mods.isModsEnabled),"
                   " typeof mods.minGameVersion, typeof store.openGameStorePage, typeof system.isOnSteamDeck,"
                   " typeof system.onlineState, typeof user.id])"),
        R"(["number","boolean","string","string","object",true,"object",true,"function","function","function",)"
        R"("object",false,"object","function","boolean","string","object"])");

    std::vector<std::string> requests;
    // Context object of the connections below. It is declared after the list and so destroyed
    // before it, which cuts the connections while the list and the longer-lived window still
    // exist.
    QObject scope;
    QObject::connect(
        &window, &MainWindow::virtualKeyboardRequested, &scope, [&](QString field, std::uint32_t length, bool) {
            requests.push_back("keyboard " + field.toStdString() + " " + std::to_string(length));
        });
    QObject::connect(
        &window, &MainWindow::enableSteamGameLauncherMode, &scope, [&] { requests.push_back("launcher mode"); });
    QObject::connect(&window, &MainWindow::launchGrimoval3ModsEditor, &scope, [&] { requests.push_back("editor"); });
    QObject::connect(&window, &MainWindow::downloadGoodie, &scope,
        [&](const environment::ZelGameId& game, const environment::ZelGoodieId& goodie) {
            requests.push_back("goodie " + game.text().toStdString() + " " + goodie.text().toStdString());
        });
    QObject::connect(&window, &MainWindow::frontendMetricsDataReceived, &scope,
        [&](const QString& type, const QString&, const QVariant& data) {
            // The page's object {a: 7} arrives as a map, giving "metrics page_view 7". A missing
            // key or a value that is no number would give 0.
            requests.push_back("metrics " + type.toStdString() + " " + std::to_string(data.toMap().value("a").toInt()));
        });
    QObject::connect(&window, &MainWindow::requestQrCode, &scope, [&] { requests.push_back("qr code"); });
    QObject::connect(&window, &MainWindow::launchNonInitialGame, &scope,
        [&](const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game) {
            requests.push_back("launch " + platform.value() + " " + game.text().toStdString());
        });
    QObject::connect(&window, &MainWindow::openGameStorePage, &scope,
        [&](const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game) {
            requests.push_back("store " + platform.value() + " " + game.text().toStdString());
        });
    // Has to exist before the script runs, so that the line the page logs is captured.
    test_support::DefaultLoggerCapture log;
    (void)text("applicationWindow.showVirtualKeyboard('login', 20, false); gamepad.enableSteamGameLauncherMode();"
               " mods.launchGrimoval3ModsEditor(); goodies.downloadGoodie('vantor3104', 'soundtrack');"
               " metrics.send('page_view', '2026-12-14T10:00:00Z', {a: 7}); log.info('from the page');"
               " authentication.requestQrCode(); game.launchNonInitialGame('steam', 'grimoval3');"
               " store.openGameStorePage('steam', 'grimoval3'); 'sent'");
    // The script returns 'sent' without waiting for the slots, so the test waits for all eight
    // requests and the log line.
    EXPECT_TRUE(
        test_support::processEventsUntil([&] { return requests.size() == 8 && log.contains("from the page"); }));
    // Compared in order: the requests have to arrive in the order in which the script made the
    // calls.
    EXPECT_EQ(requests,
        (std::vector<std::string>{"keyboard login 20", "launcher mode", "editor", "goodie vantor3104 soundtrack",
            "metrics page_view 7", "qr code", "launch steam grimoval3", "store steam grimoval3"}));

    (void)text("window.received = [];"
               " applicationWindow.isActiveChanged.connect(v => received.push(['isActive', v]));"
               " authentication.signInStateChanged.connect(v => received.push(['signInState', v]));"
               " game.detectedGamesChanged.connect(v => received.push(['detected', v]));"
               " mods.modsDeployProgress.connect(v => received.push(['progress', v]));"
               " mods.isModsEnabledChanged.connect(v => received.push(['mods', v]));"
               " gamepad.settingSteamGameLauncherModeSucceeded.connect(() => received.push(['launcher mode']));"
               " goodies.unlockedRewards.connect(v => received.push(['rewards', v]));"
               " store.openStoreFinished.connect(v => received.push(['store', v]));"
               " system.onlineStateChanged.connect(v => received.push(['online', v]));"
               " user.idChanged.connect(v => received.push(['user', v])); 'connected'");
    emit window.isActiveChanged(true);
    // The games are grouped by platform, and the page sees an object keyed by platform name:
    // {"steam":["grimoval3"]}.
    emit window.gamesDetected(
        {{fundamentals::SupportedPlatform(std::string("steam")), {environment::game_ids::grimoval3}}});
    emit window.modsDeployProgress(40);
    // Game and flag arrive in the page as one map entry, {"vantor3104":true}, not as two
    // arguments.
    emit window.modsEnabledChanged(environment::game_ids::vantor3104, true);
    emit window.settingSteamGameLauncherModeSucceeded();
    emit window.unlockedRewards({1, 5});
    emit window.openStoreFinished(true);
    emit window.onlineStatusChanged(environment::OnlineStatus::Offline);
    authentication::SignInResult signedIn;
    signedIn.state = authentication::SignInResult::State::Success;
    signedIn.userId = 42;
    // One signal changes two properties in the page: signInState becomes "succeeded" and user.id
    // becomes the text "42". The nine emissions therefore yield ten received entries.
    emit window.signInFinished(authentication::AuthenticationMethod::PersistedCredentials, signedIn);
    // Signals go at once, property changes with the channel's next property update (the last value
    // of a property in between): compared as a set.
    const QString expected = R"(["[\"detected\",{\"steam\":[\"grimoval3\"]}]","[\"isActive\",true]",)"
                             R"("[\"launcher mode\"]","[\"mods\",{\"vantor3104\":true}]","[\"online\",\"Offline\"]",)"
                             R"("[\"progress\",40]","[\"rewards\",[1,5]]",)"
                             R"("[\"signInState\",\"succeeded\"]","[\"store\",true]","[\"user\",\"42\"]"])";
    // Each entry is turned into text before sorting, which makes the order independent of arrival.
    // The outer stringify escapes the inner quotation marks, hence the backslashes in the expected
    // text. An entry received twice would still show up.
    const char* received = "JSON.stringify(window.received.map(item => JSON.stringify(item)).sort())";
    EXPECT_TRUE(test_support::processEventsUntil([&] { return text(received) == expected; }))
        << text(received).toStdString();
}

} // namespace
} // namespace zel::launcher
