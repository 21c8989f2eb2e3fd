/*
 * Drives a real web engine view inside a BrowserWindow and checks which pages it shows, how native
 * objects reach the page's JavaScript and which load results are passed on. The fixture writes
 * small pages to a temporary folder, create() builds the window and open() also shows it and waits
 * until the page has its contexts and takes input. Page, channel and renderer work asynchronously,
 * so the tests wait by running the event loop until a condition holds. A navigation that is
 * refused or handed to the system browser can set a flag on the page that drops one load result,
 * and several tests follow that flag.
 */
#include "zel/launcher_ui/BrowserWindow.h"

#include "zel/browser/RequestInterceptor.h"
#include "zel/launcher_ui/GuiFailedToLoadPostMortemReport.h"
#include "zel/launcher_ui/internals/WebEnginePage.h"
#include "zel/launcher_ui/internals/WindowDragger.h"
#include "zel/problem_reports/NetworkAccessManager.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/problem_reports/ReportContext.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QMainWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zel::launcher_ui {
namespace {

using frontend_contexts::ContextRegistration;
using test_support::DefaultLoggerCapture;
using test_support::processEventsUntil;
using test_support::TemporaryFolder;
using Registrations = std::set<ContextRegistration>;

constexpr const char* userAgent = "ZELlauncher/1.2.3.4 (test) (win10 64-bit)";

// A context as the page sees one: a property it writes, two it only reads, slots it calls.
class RecordingContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QVariantMap map READ map CONSTANT)
    Q_PROPERTY(QVariantList list READ list CONSTANT)

public:
    // Read by the channel for the page's copy of the property; textChanged keeps that copy up to
    // date.
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text)
    {
        // Writing the text it already has neither records a call nor emits the signal, so an
        // echoed value can't start another round of updates.
        if (text != m_text) {
            m_text = text;
            calls.push_back("setText " + text.toStdString());
            emit textChanged(m_text);
        }
    }
    // Reaches JavaScript as a plain object. CONSTANT in the property declaration tells the channel
    // that no change signal is to be expected.
    [[nodiscard]] static QVariantMap map() { return {{"a", 1}, {"b", "two"}}; }
    // Mixes an integer, a string and a fraction to show that each element keeps its type on the
    // way to a JavaScript array.
    [[nodiscard]] static QVariantList list() { return {1, "two", 3.5}; }

    // One entry per recorded call, in order of arrival, with the argument after a space.
    std::vector<std::string> calls;

signals:
    void textChanged(const QString& text);

public slots:
    void finalizeSetup() { calls.emplace_back("finalizeSetup"); }
    void ping(const QString& value) { calls.push_back("ping " + value.toStdString()); }

private:
    QString m_text;
};

// Records in window.order when each context becomes a global and when the application's init
// method is called. Injected by the test at document creation as well, so that it is in place
// before the channel comes up (the page's own scripts may run later than that).
constexpr const char* orderProbe = R"js(
window.order = [];
(function () {
  var store = {};
  ['application', 'game', 'test'].forEach(function (name) {
    Object.defineProperty(window, name, {
      configurable: true,
      get: function () { return store[name]; },
      set: function (value) {
        window.order.push('assign ' + name);
        if (name === 'application') {
          var init = value.finalizeSetup;
          value.finalizeSetup = function () {
            window.order.push('call finalizeSetup');
            return init.apply(value, arguments);
          };
        }
        store[name] = value;
      }
    });
  });
})();
)js";

// The launcher's page: a probe for input, a web link, a custom-scheme link, and two frames whose
// whole area is one link each.
constexpr const char* indexPage = R"html(<!DOCTYPE html>
<html><head><title>index</title></head>
<body style="margin:0">
<div id="probe" style="height:20px" onmousedown="window.inputSeen = true"></div>
<a id="link" href="https://example.com/news" style="display:block;width:200px;height:50px">news</a>
<a id="custom" href="zelcustom://start?program=calc" style="display:block;width:200px;height:50px">custom</a>
<iframe id="webFrame" src="frame-web.html" style="display:block;width:200px;height:60px;border:0"></iframe>
<iframe id="customFrame" src="frame-custom.html" style="display:block;width:200px;height:60px;border:0"></iframe>
</body></html>)html";

// The frame follows its link when the page posts it a message, as if the link were clicked.
constexpr const char* frameWithLink = R"html(<!DOCTYPE html>
<html><body style="margin:0"><a href="%1" style="display:block;width:200px;height:60px">go</a>
<script>window.addEventListener('message', function () { document.querySelector('a').click(); });</script>
</body></html>)html";

// A browser window in a main window on a page in a temporary "gui" folder; load results,
// starts and addresses for the system browser are recorded.
class BrowserWindowTest : public ::testing::Test {
protected:
    BrowserWindowTest()
    {
        // The "gui" folder is what the content policy admits. "other" lies beside it, so its page
        // exists on disk and is still out of bounds; missing.html is left unwritten on purpose for
        // the failing load.
        folder.writeFile("gui/index.html", indexPage);
        folder.writeFile("gui/second.html", "<html><head><title>second</title></head><body></body></html>");
        folder.writeFile("gui/frame-web.html", QString(frameWithLink).arg("https://example.com/framed").toStdString());
        folder.writeFile("gui/frame-custom.html", QString(frameWithLink).arg("zelcustom://framed").toStdString());
        folder.writeFile("other/page.html", "<html><head><title>other</title></head><body></body></html>");
    }

    ~BrowserWindowTest() override
    {
        // The window goes first because it was given a reference to the interceptor. Doing it
        // here, before the members are destroyed, also keeps the vectors its callbacks write to
        // alive: they are declared after mainWindow and would otherwise be gone before it.
        mainWindow.reset();
        interceptor.reset();
    }

    [[nodiscard]] Registrations registrations()
    {
        // The order written here has no effect. The set yields application, game, test, and that
        // is the order in which the page receives them.
        return {
            {"test", &test, {}}, {"application", &application, QStringLiteral("finalizeSetup")}, {"game", &game, {}}};
    }

    void create(const std::string& page = "gui/index.html", const QStringList& trustedHosts = {})
    {
        // The policy is built from the gui folder and the extra hosts a test names; with the
        // default there are none.
        interceptor = std::make_unique<browser::RequestInterceptor>(browser::ContentPolicy(guiFolder(), trustedHosts));
        mainWindow = std::make_unique<QMainWindow>();
        // Never deleted by the fixture and not to be used once mainWindow is reset.
        window = new BrowserWindow(mainWindow.get(), QSize(800, 600), pageUrl(page), *interceptor, registrations(),
            userAgent, test_support::webEngineStorageFolder(), mainWindow.get(),
            [this](const QUrl& address) { opened.push_back(address); });
        // The constructor leaves the first load to the event loop, so these connections and the
        // probe below are in place before anything is loaded.
        QObject::connect(window, &BrowserWindow::loadFinished, [this](bool ok) { loadResults.push_back(ok); });
        QObject::connect(window, &BrowserWindow::loadStarted, [this] { ++loadStarts; });
        QWebEngineScript probe;
        probe.setSourceCode(orderProbe);
        probe.setName("orderProbe");
        // The main world shares its globals with the page and the channel script. In an isolated
        // world the probe's accessors would not see their assignments.
        probe.setWorldId(QWebEngineScript::MainWorld);
        probe.setInjectionPoint(QWebEngineScript::DocumentCreation);
        view().page()->scripts().insert(probe);
    }

    // Shows the window, waits for the first load and for the contexts, and for the renderer to
    // take input.
    void open()
    {
        create();
        mainWindow->show();
        // Waiting for a result before comparing it keeps a failed load apart from one that never
        // ended.
        ASSERT_TRUE(processEventsUntil([this] { return !loadResults.empty(); }));
        ASSERT_EQ(loadResults, std::vector<bool>{true});
        // The channel answers asynchronously and may be later than the load result. "test" is
        // assigned last, so once it is there the other contexts are too.
        ASSERT_TRUE(processEventsUntil([this] { return script("window.test !== undefined").toBool(); }));
        mainWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), static_cast<int>(test_support::waitLimit.count())));
        // The first clicks can be lost while the renderer is starting, so the click is repeated
        // until the page has noticed one. Point (5, 5) lies in the 20 px high probe at the top,
        // away from the links.
        ASSERT_TRUE(processEventsUntil([this] {
            QTest::mouseClick(&pageWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            return script("window.inputSeen === true").toBool();
        }));
        // Tests that start with open() find an empty list and see just the results they cause.
        // loadStarts is not reset.
        loadResults.clear();
    }

    [[nodiscard]] QString guiFolder() const { return QString::fromStdString(folder.filePath("gui")); }
    [[nodiscard]] QUrl pageUrl(const std::string& relativePath) const
    {
        return QUrl::fromLocalFile(QString::fromStdString(folder.filePath(relativePath)));
    }
    [[nodiscard]] QWebEngineView& view() const { return *window->webView(); }
    [[nodiscard]] internals::WebEnginePage& page() const
    {
        // The cast is unchecked and relies on the window having given its view a page of this
        // class; navigationIntercepted is reached through it.
        return *static_cast<internals::WebEnginePage*>(view().page());
    }
    // The view passes its input on to an inner widget, its focus proxy. Mouse events have to be
    // sent there to reach the page.
    [[nodiscard]] QWidget& pageWidget() const { return *view().focusProxy(); }
    QVariant script(const QString& text) const { return test_support::runJavaScript(page(), text); }

    // Has the frame's link followed (clicking into a frame does not reach its renderer here).
    void clickInFrame(const QString& frameId) const
    {
        // Posting a message works across documents of different origins, where reaching into the
        // frame's DOM could be refused. The trailing "true" gives the script a plain value as its
        // result.
        script(QString("document.getElementById('%1').contentWindow.postMessage('go', '*'); true").arg(frameId));
    }

    void click(const QString& elementId) const
    {
        // Asks the page for the centre of the element. For "link", 200 x 50 px below the 20 px
        // probe, that is (100, 45). Page and widget coordinates agree as long as the zoom factor
        // is 1 and nothing is scrolled.
        const QVariantList box
            = script(QString("(function(){var r=document.getElementById('%1')"
                             ".getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                         .arg(elementId))
                  .toList();
        // A script that fails, for instance on an unknown id, gives no list; the check keeps the
        // indexing below in range.
        ASSERT_EQ(box.size(), 2);
        QTest::mouseClick(&pageWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(box[0].toInt(), box[1].toInt()));
    }

    // Reloads and waits until the view has given its result, forwarded or not.
    void reloadAndSettle()
    {
        bool viewAnswered = false;
        // Listens to the view and not to the window, because a result the window drops would never
        // show up in loadResults and the wait would run into its limit.
        const QMetaObject::Connection connection
            = QObject::connect(&view(), &QWebEngineView::loadFinished, [&viewAnswered] { viewAnswered = true; });
        view().page()->triggerAction(QWebEnginePage::Reload);
        EXPECT_TRUE(processEventsUntil([&viewAnswered] { return viewAnswered; }));
        // The lambda refers to a local variable, so the connection must not outlive this call.
        QObject::disconnect(connection);
        // The forwarding is a direct connection: nothing more will come for this result.
    }

    // Counts lines equal to the whole text, which tells one occurrence from two.
    // capture.contains() also accepts part of a line.
    [[nodiscard]] long countLogLine(const std::string& line) const
    {
        const std::vector<std::string> lines = test_support::logLines(capture);
        return std::count(lines.begin(), lines.end(), line);
    }

    TemporaryFolder folder;
    DefaultLoggerCapture capture;
    // Declared before the main window, so that they outlive the channel.
    RecordingContext application;
    RecordingContext game;
    RecordingContext test;
    // Must outlive the window that refers to it; create() fills it first and the destructor resets
    // it last.
    std::unique_ptr<browser::RequestInterceptor> interceptor;
    std::unique_ptr<QMainWindow> mainWindow;
    BrowserWindow* window = nullptr;
    // Addresses handed over for the system browser. The callback records them, so no browser is
    // started.
    std::vector<QUrl> opened;
    // Results the window passed on. Those it swallowed are missing here and can be found in the
    // log.
    std::vector<bool> loadResults;
    int loadStarts = 0;
};

TEST(ChannelScriptTest, eachContextGetsItsLineAndItsInitCallBeforeTheNext)
{
    QObject application;
    QObject game;
    // "game" is listed first but "application" comes first in the script: the set decides the
    // order. The init call directly follows its own assignment, so it runs before "game" exists on
    // the page.
    const Registrations registrations{
        {"game", &game, {}}, {"application", &application, QStringLiteral("finalizeSetup")}};
    EXPECT_EQ(internals::channelScript("LIBRARY;", registrations),
        "LIBRARY;\n"
        "window.webChannel = new QWebChannel(\n"
        "\tqt.webChannelTransport,\n"
        "\tfunction(channel)\n"
        "\t{\n"
        "\t\twindow.application = channel.objects.application;\n"
        "\t\twindow.application.finalizeSetup();\n"
        "\t\twindow.game = channel.objects.game;\n"
        "\n"
        "\t}\n"
        ");\n"
        "\t\t");
    // Without contexts the channel is still created, and a blank line stands where the assignments
    // would be.
    EXPECT_EQ(internals::channelScript("LIBRARY;", {}),
        "LIBRARY;\n"
        "window.webChannel = new QWebChannel(\n"
        "\tqt.webChannelTransport,\n"
        "\tfunction(channel)\n"
        "\t{\n"
        "\n"
        "\t}\n"
        ");\n"
        "\t\t");
}

TEST_F(BrowserWindowTest, theConstructorSetsUpTheViewAndLeavesTheFirstLoadToTheEventLoop)
{
    create();
    EXPECT_EQ(mainWindow->centralWidget(), &view());
    EXPECT_EQ(view().size(), QSize(800, 600));
    // Still empty: the load begins once the event loop runs, which leaves the caller time to
    // connect to the signals.
    EXPECT_TRUE(view().url().isEmpty());
    EXPECT_EQ(window->resizeTimer()->isSingleShot(), true);
    EXPECT_FALSE(window->resizeTimer()->isActive());

    const QList<QWebEngineScript> scripts = view().page()->scripts().findScripts("qwebchannel.js");
    ASSERT_EQ(scripts.size(), 1);
    const QWebEngineScript& injected = scripts[0];
    // World 0 is the main world, where the page's own scripts can see the globals that are
    // assigned.
    EXPECT_EQ(injected.worldId(), 0U);
    EXPECT_EQ(injected.injectionPoint(), QWebEngineScript::DocumentCreation);
    // The frames inside a page don't get the channel script, so the contexts stay with the top
    // document.
    EXPECT_FALSE(injected.runsOnSubFrames());
    // The library comes from Qt's own resources. Comparing against the same file keeps the test
    // independent of its contents.
    QFile library(":/qtwebchannel/qwebchannel.js");
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    EXPECT_EQ(injected.sourceCode(), internals::channelScript(QString::fromLatin1(library.readAll()), registrations()));

    mainWindow->show();
    ASSERT_TRUE(processEventsUntil([this] { return !loadResults.empty(); }));
    EXPECT_TRUE(view().isVisible());
    EXPECT_EQ(view().url(), pageUrl("gui/index.html"));
    EXPECT_EQ(loadResults, std::vector<bool>{true});
    EXPECT_EQ(loadStarts, 1);
}

TEST_F(BrowserWindowTest, thePageSeesEveryContextAndTalksToIt)
{
    open();
    // The init call is recorded between the first two assignments, so "application" is told to
    // finish its setup before the page has "game" or "test".
    EXPECT_EQ(
        script("window.order.join(',')").toString(), "assign application,call finalizeSetup,assign game,assign test");
    // The order above was seen inside the page. The call itself still has to cross the channel to
    // the native object, hence the wait.
    EXPECT_TRUE(processEventsUntil([this] { return !application.calls.empty(); }));
    EXPECT_EQ(application.calls, std::vector<std::string>{"finalizeSetup"});
    EXPECT_TRUE(game.calls.empty());
    EXPECT_TRUE(script("window.webChannel !== undefined").toBool());

    // Page to native and back.
    script("window.test.text = 'from the page'; window.test.ping('hello'); true");
    ASSERT_TRUE(processEventsUntil([this] { return test.calls.size() == 2; }));
    // The property write and the slot call arrive in the order the page made them.
    EXPECT_EQ(test.calls, (std::vector<std::string>{"setText from the page", "ping hello"}));
    script("window.test.textChanged.connect(function (value) { window.seenText = value; }); true");
    test.setText("from the native side");
    // Two things have to happen: the page's handler receives the new value, and the page's own
    // copy of the property changes with it.
    EXPECT_TRUE(processEventsUntil([this] {
        return script("window.seenText === 'from the native side' && window.test.text === 'from the native side'")
            .toBool();
    }));

    // The map keeps its keys and value types and, as the next line confirms, is an object and not
    // an array.
    EXPECT_EQ(script("JSON.stringify(window.test.map)").toString(), R"({"a":1,"b":"two"})");
    EXPECT_FALSE(script("Array.isArray(window.test.map)").toBool());
    EXPECT_TRUE(script("Array.isArray(window.test.list)").toBool());
    EXPECT_EQ(script("JSON.stringify(window.test.list)").toString(), R"([1,"two",3.5])");
}

TEST_F(BrowserWindowTest, anInterceptedLinkSwallowsExactlyOneLoadResult)
{
    open();
    click("link");
    // The click goes through the renderer and back as a navigation request, so the address arrives
    // some time later.
    ASSERT_TRUE(processEventsUntil([this] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.com/news")});
    // The refused navigation's own result arrives and is dropped; the flag is then clear.
    ASSERT_TRUE(processEventsUntil([this] { return !page().navigationIntercepted; }));
    EXPECT_TRUE(loadResults.empty());
    // Exactly one line means one dropped result. A second would mean that the flag had outlived
    // its navigation.
    EXPECT_EQ(countLogLine("Navigation request was intercepted. Ignoring the loadFinished signal."), 1);

    // With the flag clear, an ordinary load is reported again.
    reloadAndSettle();
    EXPECT_EQ(loadResults, std::vector<bool>{true});
    loadResults.clear();
    // A file of the gui folder that is not there: a real failure, forwarded.
    script("location.href = 'missing.html'; true");
    ASSERT_TRUE(processEventsUntil([this] { return !loadResults.empty(); }));
    EXPECT_EQ(loadResults, std::vector<bool>{false});
}

TEST_F(BrowserWindowTest, aSubFrameLinkSwallowsTheNextResultOnlyWhenItWentToTheSystemBrowser)
{
    open();
    // A custom-scheme link in a frame is refused and goes nowhere: nothing is marked.
    clickInFrame("customFrame");
    // The log line is the sign that the frame's request has been dealt with. Checking the flag
    // before it appears would prove nothing.
    ASSERT_TRUE(processEventsUntil([this] { return capture.contains("Refused to open 'zelcustom://framed'"); }));
    EXPECT_FALSE(page().navigationIntercepted);
    reloadAndSettle();
    EXPECT_EQ(loadResults, std::vector<bool>{true});
    loadResults.clear();

    // The reload made a new document, so the page has to receive its contexts again before the
    // test goes on.
    ASSERT_TRUE(processEventsUntil([this] { return script("window.test !== undefined").toBool(); }));
    clickInFrame("webFrame");
    ASSERT_TRUE(processEventsUntil([this] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.com/framed")});
    // A frame's refused navigation gives no result of its own: the mark drops the next one.
    EXPECT_TRUE(page().navigationIntercepted);
    reloadAndSettle();
    // The first reload uses up the mark left by the frame and its result is lost, although the
    // load had nothing to do with the link. The second one is reported.
    EXPECT_TRUE(loadResults.empty());
    reloadAndSettle();
    EXPECT_EQ(loadResults, std::vector<bool>{true});
}

TEST_F(BrowserWindowTest, theWindowKeepsToTheLaunchersOwnPagesWhichAllGetTheContexts)
{
    open();
    struct Case {
        QString target;
        bool toSystemBrowser;
    };
    // The three targets are refused in the main frame. The files go nowhere, while the web address
    // is handed to the system browser.
    const std::vector<Case> cases{
        {pageUrl("other/page.html").toString(), false},
        {"file:///etc/passwd", false},
        {"https://example.com/redirected", true},
    };
    // The log is never emptied, so the expected number of lines grows by one with each case.
    long dropped = 0;
    for (const Case& c : cases) {
        opened.clear();
        script(QString("location.href = '%1'; true").arg(c.target));
        ++dropped;
        // The flag alone is not enough, since it is also clear before the navigation starts. The
        // line count shows that this case's result has come and been dropped.
        ASSERT_TRUE(processEventsUntil([&] {
            return !page().navigationIntercepted
                && countLogLine("Navigation request was intercepted. Ignoring the loadFinished signal.") == dropped;
        })) << c.target.toStdString();
        EXPECT_TRUE(loadResults.empty()) << c.target.toStdString();
        EXPECT_EQ(view().url(), pageUrl("gui/index.html")) << c.target.toStdString();
        EXPECT_EQ(opened, c.toSystemBrowser ? std::vector<QUrl>{QUrl(c.target)} : std::vector<QUrl>{})
            << c.target.toStdString();
        // The old document is still there with its contexts, so a refused navigation doesn't cost
        // the page its connection to the native side.
        EXPECT_TRUE(script("window.test !== undefined").toBool()) << c.target.toStdString();
    }

    // Another page of the launcher gets the contexts again.
    script("location.href = 'second.html'; true");
    ASSERT_TRUE(processEventsUntil([this] { return !loadResults.empty(); }));
    EXPECT_EQ(loadResults, std::vector<bool>{true});
    EXPECT_TRUE(processEventsUntil(
        [this] { return script("window.test !== undefined && window.application !== undefined").toBool(); }));
    // The init method is called once per document: first for index.html in open(), then for
    // second.html.
    EXPECT_TRUE(processEventsUntil([this] { return application.calls.size() == 2; }));
}

TEST_F(BrowserWindowTest, regionsZoomAndDragsReachTheDraggerAndTheWindow)
{
    // The window is neither shown nor loaded here; regions, zoom and position are checked without
    // a page.
    create();
    window->addDraggableRegion(QRect(10, 20, 300, 40));
    window->addNonDraggableRegion(QRect(250, 25, 30, 30));
    window->clearAllRegions();
    EXPECT_EQ(countLogLine("Added draggable region at (10, 20) of size (300 x 40)."), 1);
    EXPECT_EQ(countLogLine("Added non-draggable region at (250, 25) of size (30 x 30)."), 1);

    window->onWindowScaled(QSize(1500, 1200), 1.5, true);
    EXPECT_DOUBLE_EQ(view().zoomFactor(), 1.5);
    EXPECT_EQ(countLogLine("Setting zoom factor to 1.5."), 1);

    mainWindow->resize(900, 700);
    // Starting with 0 replaces the timer's interval, so the end of the resize is handled on the
    // next pass of the event loop.
    window->resizeTimer()->start(0);
    EXPECT_TRUE(processEventsUntil([this] { return capture.contains("Resize finished."); }));
    // The size is the main window's new one, and the zoom factor is still the 1.5 set by the
    // scaling above.
    EXPECT_EQ(countLogLine("Resize finished. New size: (900 x 700). New zoom factor: 1.5."), 1);

    // The drag started 100 px right of and 20 px below the page's corner; the mouse is at 700, 320.
    auto* dragger = window->findChild<internals::WindowDragger*>();
    ASSERT_NE(dragger, nullptr);
    emit dragger->mouseMoveWhileDragging(QPoint(100, 20), QPoint(700, 320));
    // The new corner is the mouse position minus the point where the drag began: 700 - 100 = 600
    // and 320 - 20 = 300.
    EXPECT_EQ(mainWindow->pos(), QPoint(600, 300));
    emit dragger->mouseMoveWhileDragging(QPoint(100, 20), QPoint(50, 10));
    // 50 - 100 = -50 and 10 - 20 = -10. The result is not limited to the screen, so a window can
    // be dragged partly off it.
    EXPECT_EQ(mainWindow->pos(), QPoint(-50, -10));
}

TEST_F(BrowserWindowTest, onlyWebAddressesAreOpenedInTheExternalBrowser)
{
    create();
    window->onOpenInExternalBrowser("https://example.com/path with space");
    window->onOpenInExternalBrowser("file:///etc/passwd");
    // One entry for two calls: the file address is not passed on. The space in the web address is
    // percent-encoded on the way.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.com/path%20with%20space")});
    // The line is logged for the refused address too, so finding it does not show that anything
    // was opened.
    EXPECT_EQ(countLogLine("Opening 'file:///etc/passwd' in external browser."), 1);
}

TEST(GuiFailedToLoadPostMortemReportTest, isAPostMortemReportWithoutStackTraceAndWithTheLaunchersLog)
{
    // Written through a reference to the shared context, so these values remain set after the test
    // ends.
    problem_reports::ReportContext& context = problem_reports::reportContext();
    context.applicationType = std::string("ZELlauncher");
    context.componentVersion = fundamentals::Version{4, 2, 0, 4};
    context.clientIdentifier = std::string("60819043817756601");
    context.updateChannel = std::string("master");
    const GuiFailedToLoadPostMortemReport report("Frontend page load failed.", "initial-game");
    EXPECT_EQ(report.type(), "post_mortem");
    EXPECT_EQ(report.subtype(), "gui_failed_to_load");
    EXPECT_EQ(report.failureReason(), "Frontend page load failed.");
    EXPECT_EQ(report.gameId(), "initial-game");
    // There was no crash, so the optional trace holds no value; the report relies on its reason
    // and the log file.
    EXPECT_FALSE(report.stackTrace().hasValue());
    EXPECT_EQ(report.logFiles(), std::set<std::string>{"ZELlauncher.log"});
    EXPECT_TRUE(report.shouldSend());
}

// The main window's handling of a page that never comes up, with a short frontend-load timer:
// the browser window reports the start and no result, and one report reaches the service.
TEST_F(BrowserWindowTest, aPageThatNeverLoadsIsReportedOnceToTheService)
{
    // Takes connections but never speaks, so the TLS handshake of the image request hangs. The
    // page waits for its image and the load stays unfinished.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    folder.writeFile("gui/hanging.html",
        QString("<html><body><img src='https://127.0.0.1:%1/never.png'></body></html>")
            .arg(silent.serverPort())
            .toStdString());

    test_support::TestHttpServer service;
    zel::test_support::FakeSteadyClock clock;
    const std::string base = service.httpUrl("");
    problem_reports::ProblemReportSender::install(
        true, [base] { return QString::fromStdString(base); }, "master", "ZELlauncher",
        std::make_unique<problem_reports::internals::QtNetworkAccessManager>(), clock);
    const std::string eventsPath = "/clients/" + problem_reports::reportContext().clientIdentifier.value() + "/events";
    // Scripted before the window exists, so the report finds its answer ready whenever the timer
    // fires.
    service.script("POST", eventsPath, {test_support::ScriptedReply::ofStatus(204)});

    // The host has to be named to the content policy. Otherwise the image would be blocked, and
    // the page could finish loading instead of hanging.
    create("gui/hanging.html", {"127.0.0.1"});
    QTimer frontendLoadTimer;
    frontendLoadTimer.setSingleShot(true);
    // Half a second keeps the test short. The "15 seconds" in the report is fixed text and is not
    // calculated from this interval.
    frontendLoadTimer.setInterval(500);
    // The time runs from the start of the load, not from the creation of the window. The empty
    // qOverload picks the start() that keeps the interval set above.
    QObject::connect(window, &BrowserWindow::loadStarted, &frontendLoadTimer, qOverload<>(&QTimer::start));
    QObject::connect(&frontendLoadTimer, &QTimer::timeout, [] {
        problem_reports::ProblemReportSender::instance()->scheduleReport(
            GuiFailedToLoadPostMortemReport("Frontend load timed out after 15 seconds.", "initial-game"));
    });
    mainWindow->show();

    // By now the timer has fired and its report has travelled the whole way to the service.
    ASSERT_TRUE(processEventsUntil([&] { return service.requestsTo(eventsPath).size() == 1; }));
    // The page waits for the host that never answers: there is still no result.
    EXPECT_TRUE(processEventsUntil([&silent] { return silent.hasPendingConnections(); }));
    EXPECT_EQ(loadStarts, 1);
    EXPECT_TRUE(loadResults.empty());
    const std::string body = service.requestsTo(eventsPath)[0].body;
    EXPECT_NE(body.find(R"("problem_sub_type":"gui_failed_to_load")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("failure_reason":"Frontend load timed out after 15 seconds.")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("game_id":"initial-game")"), std::string::npos) << body;
    // The key is missing altogether rather than sent with an empty value.
    EXPECT_EQ(body.find("stack_trace"), std::string::npos) << body;
    // The service sees the request before the sender has its answer. Counting again after the
    // queue is empty shows that the 204 settled the report and nothing was sent twice.
    EXPECT_TRUE(
        processEventsUntil([] { return !problem_reports::ProblemReportSender::instance()->hasPendingReports(); }));
    EXPECT_EQ(service.requestsTo(eventsPath).size(), 1U);
    // Done here and not left to the fixture, so that the window goes while the timer and the
    // silent server, both local to this test, still exist. The sender follows before the clock it
    // was given goes out of scope.
    mainWindow.reset();
    problem_reports::ProblemReportSender::uninstall();
}

} // namespace
} // namespace zel::launcher_ui

#include "BrowserWindowTest.moc"
