#include "zel/launcher/MainWindow.h"
#include "zel/launcher/StartUp.h"

#include "zel/gamepad/GamepadManager.h"

#include "tests/support/TemporaryFolder.h"
#include "tests/support/WebEngineTesting.h"

#include <QtCore/QCoreApplication>
#include <QtWebEngineWidgets/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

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
}

} // namespace
} // namespace zel::launcher
