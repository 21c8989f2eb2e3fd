#include "zel/launcher/MainWindow.h"
#include "zel/launcher/StartUp.h"

#include "zel/gamepad/GamepadManager.h"

#include "tests/support/DefaultLoggerCapture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/WebEngineTesting.h"

#include <QtCore/QCoreApplication>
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
    const test_support::TemporaryFolder storage;
    std::unique_ptr<gamepad::GamepadManager> noGamepads;
    MainWindow window(fundamentals::language::NivLanguage::English, environment::game_ids::vantor3104,
        fundamentals::SupportedPlatform(std::string("steam")), QString::fromStdString(storage.path()), {}, {}, {},
        noGamepads, {QStringLiteral("default")}, {}, false, "client-7", true);
    // The page shows the window when it wants it; this page does not.
    window.show();
    auto* view = window.findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    QWebEnginePage& page = *view->page();

    const auto text = [&](const char* script) { return test_support::runJavaScript(page, script).toString(); };
    ASSERT_TRUE(test_support::waitFor(
        [&] { return text("document.getElementById('status').textContent") == "Connected to the launcher."; }));
    const QString table = text("document.getElementById('contexts').innerText");
    EXPECT_TRUE(table.contains("\"client-7\"")) << table.toStdString();
    EXPECT_TRUE(table.contains("\"en-US\"")) << table.toStdString();

    (void)text("document.getElementById('language-de').click()");
    EXPECT_TRUE(test_support::waitFor(
        [&] { return text("document.getElementById('contexts').innerText").contains("\"de-DE\""); }));

    const QString shot = QCoreApplication::applicationDirPath() + "/main-window.png";
    if (window.grab().save(shot)) {
        std::cout << "Screenshot of the window: " << shot.toStdString() << '\n';
    }

    // Every context of the program through the channel: a property of each arrives with its JSON
    // type, one slot of each reaches the window, and native results reach the page.
    EXPECT_EQ(text("JSON.stringify([typeof application.variant, typeof applicationWindow.isActive,"
                   " Array.isArray(gamepad.connectedControllers), typeof mods.isModsEnabled,"
                   " Array.isArray(mods.isModsEnabled), typeof mods.minGameVersion, typeof goodies.downloadGoodie,"
                   " typeof log.info, typeof metrics.send])"),
        R"(["number","boolean",true,"object",false,"object","function","function","function"])");

    std::vector<std::string> requests;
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
            requests.push_back("metrics " + type.toStdString() + " " + std::to_string(data.toMap().value("a").toInt()));
        });
    test_support::DefaultLoggerCapture log;
    (void)text("applicationWindow.showVirtualKeyboard('login', 20, false); gamepad.enableSteamGameLauncherMode();"
               " mods.launchGrimoval3ModsEditor(); goodies.downloadGoodie('vantor3104', 'soundtrack');"
               " metrics.send('page_view', '2026-12-14T10:00:00Z', {a: 7}); log.info('from the page'); 'sent'");
    EXPECT_TRUE(test_support::waitFor([&] { return requests.size() == 5 && log.contains("from the page"); }));
    EXPECT_EQ(requests,
        (std::vector<std::string>{
            "keyboard login 20", "launcher mode", "editor", "goodie vantor3104 soundtrack", "metrics page_view 7"}));

    (void)text("window.received = [];"
               " applicationWindow.isActiveChanged.connect(v => received.push(['isActive', v]));"
               " mods.modsDeployProgress.connect(v => received.push(['progress', v]));"
               " mods.isModsEnabledChanged.connect(v => received.push(['mods', v]));"
               " gamepad.settingSteamGameLauncherModeSucceeded.connect(() => received.push(['launcher mode']));"
               " goodies.unlockedRewards.connect(v => received.push(['rewards', v])); 'connected'");
    emit window.isActiveChanged(true);
    emit window.modsDeployProgress(40);
    emit window.modsEnabledChanged(environment::game_ids::vantor3104, true);
    emit window.settingSteamGameLauncherModeSucceeded();
    emit window.unlockedRewards({1, 5});
    // Signals go at once, property changes with the channel's next property update: compared as a set.
    const QString expected = R"(["[\"isActive\",true]","[\"launcher mode\"]","[\"mods\",{\"vantor3104\":true}]",)"
                             R"("[\"progress\",40]","[\"rewards\",[1,5]]"])";
    const char* received = "JSON.stringify(window.received.map(item => JSON.stringify(item)).sort())";
    EXPECT_TRUE(test_support::waitFor([&] { return text(received) == expected; })) << text(received).toStdString();
}

} // namespace
} // namespace zel::launcher
