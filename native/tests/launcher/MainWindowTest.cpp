#include "zel/launcher/MainWindow.h"

#include "tests/support/TemporaryFolder.h"
#include "tests/support/WebEngineTesting.h"

#include <QtCore/QCoreApplication>
#include <QtWebEngineWidgets/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

#include <iostream>

namespace zel::launcher {
namespace {

// The window shows the sample page of the program's "gui" folder, which reads the contexts' state
// and calls their slots.
TEST(MainWindow, theSamplePageShowsTheContextsAndCallsTheirSlots)
{
    const test_support::TemporaryFolder storage;
    MainWindow::Inputs inputs;
    inputs.language = fundamentals::language::NivLanguage::English;
    inputs.webStorageFolder = QString::fromStdString(storage.path());
    inputs.clientId = "client-7";
    inputs.variant = 1;
    inputs.userAgent = "ZELlauncher/1.0.0.0 (ZELlauncher) (test)";
    MainWindow window(inputs);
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
