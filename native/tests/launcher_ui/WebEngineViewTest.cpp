#include "zel/launcher_ui/internals/WebEngineView.h"

#include "zel/browser/RequestInterceptor.h"
#include "zel/launcher_ui/internals/ExternalPage.h"
#include "zel/launcher_ui/internals/WebEnginePage.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineSettings>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zel::launcher_ui::internals {
namespace {

using test_support::DefaultLoggerCapture;
using test_support::processEventsUntil;
using test_support::TemporaryFolder;

constexpr const char* viewUserAgent = "ZELlauncher/1.2.3.4 (test) (win10 64-bit)";

// The launcher's page with a link, a link to a new window and room to scroll.
constexpr const char* viewIndexPage = R"html(<!DOCTYPE html>
<html><head><title>index</title></head>
<body style="margin:0">
<div id="probe" style="height:20px" onmousedown="document.title = 'pressed'"></div>
<a id="link" href="https://example.com/news" style="display:block;width:200px;height:50px">news</a>
<a id="tab" href="https://example.com/shop" target="_blank" style="display:block;width:200px;height:50px">shop</a>
<a id="script" href="javascript:void(document.title='ran')" style="display:block;width:200px;height:50px">script</a>
<a id="custom" href="zelcustom://start?program=calc" style="display:block;width:200px;height:50px">custom</a>
<div style="height:5000px"></div>
</body></html>)html";

// A view on a page in a temporary "gui" folder, with an "other" folder beside it; addresses for
// the system browser are recorded.
class WebEngineViewTest : public ::testing::Test {
protected:
    WebEngineViewTest()
    {
        folder.writeFile("gui/index.html", viewIndexPage);
        folder.writeFile("gui/second.html", "<html><head><title>second</title></head><body></body></html>");
        folder.writeFile("gui/inside.js", "window.insideLoaded = true;");
        folder.writeFile("other/page.html", "<html><head><title>other</title></head><body></body></html>");
        folder.writeFile("other/secret.js", "window.secretLoaded = true;");
    }
    ~WebEngineViewTest() override
    {
        view.reset();
        interceptor.reset();
    }

    void open(const QStringList& trustedHosts = {})
    {
        interceptor = std::make_unique<browser::RequestInterceptor>(browser::ContentPolicy(guiFolder(), trustedHosts));
        view = std::make_unique<WebEngineView>(*interceptor, viewUserAgent, test_support::webEngineStorageFolder(),
            nullptr, [this](const QUrl& address) { opened.push_back(address); });
        QObject::connect(view.get(), &QWebEngineView::loadFinished, [this](bool ok) { loadResults.push_back(ok); });
        QObject::connect(view.get(), &QWebEngineView::titleChanged, [this](const QString& title) { titles << title; });
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(test_support::loadPage(*view->page(), pageUrl("gui/index.html")));
        // The page takes wheel input only while its window is active, and no input at all before
        // the renderer has shown a frame; wheel and move events even wait for the next frame. The
        // page's title tells when it has run an animation frame, and when the probe at its top
        // has seen a press.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), static_cast<int>(test_support::waitLimit.count())));
        script("requestAnimationFrame(function() { document.title = 'shown'; }); true");
        ASSERT_TRUE(processEventsUntil([this] { return titles.contains("shown"); }));
        QTest::mouseClick(&pageWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(processEventsUntil([this] { return titles.contains("pressed"); }));
        script("document.title = 'index'; true");
        ASSERT_TRUE(processEventsUntil([this] { return titles.endsWith("index"); }));
        loadResults.clear();
        titles.clear();
    }

    [[nodiscard]] QString guiFolder() const { return QString::fromStdString(folder.filePath("gui")); }
    [[nodiscard]] QUrl pageUrl(const std::string& relativePath) const
    {
        return QUrl::fromLocalFile(QString::fromStdString(folder.filePath(relativePath)));
    }
    [[nodiscard]] WebEnginePage& page() const { return *static_cast<WebEnginePage*>(view->page()); }
    [[nodiscard]] QWidget& pageWidget() const { return *view->focusProxy(); }
    QVariant script(const QString& text) const { return test_support::runJavaScript(page(), text); }

    // Clicks the middle of the element with the mouse, as the player would.
    void click(const QString& elementId) const
    {
        const QVariantList box
            = script(QString("(function(){var r=document.getElementById('%1')"
                             ".getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                         .arg(elementId))
                  .toList();
        ASSERT_EQ(box.size(), 2);
        QTest::mouseClick(&pageWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(box[0].toInt(), box[1].toInt()));
    }

    TemporaryFolder folder;
    DefaultLoggerCapture capture;
    std::unique_ptr<browser::RequestInterceptor> interceptor;
    std::unique_ptr<WebEngineView> view;
    std::vector<QUrl> opened;
    std::vector<bool> loadResults;
    // Every title the page has shown, in order: the page's own signal that a script of it ran.
    QStringList titles;
};

TEST_F(WebEngineViewTest, setsUpTheProcessWideProfileAndThePage)
{
    open();
    const QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    EXPECT_EQ(profile->cachePath(), test_support::webEngineStorageFolder() + "/cache");
    EXPECT_EQ(profile->persistentStoragePath(), test_support::webEngineStorageFolder() + "/persistent");
    EXPECT_EQ(profile->httpUserAgent(), viewUserAgent);
    EXPECT_EQ(script("navigator.userAgent").toString(), viewUserAgent);

    QWebEngineSettings* settings = view->settings();
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled));
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::WebGLEnabled));
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(view->page()->parent(), view.get());
    EXPECT_FALSE(page().navigationIntercepted);
}

TEST_F(WebEngineViewTest, aClickedLinkOpensInTheSystemBrowserAndThePageStays)
{
    open();
    click("link");
    ASSERT_TRUE(processEventsUntil([this] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.com/news")});
    EXPECT_TRUE(page().navigationIntercepted);
    EXPECT_EQ(view->url(), pageUrl("gui/index.html"));
    EXPECT_EQ(script("document.title").toString(), "index");
}

TEST_F(WebEngineViewTest, aNewWindowOpensInTheSystemBrowserAndItsThrowAwayPageIsDeleted)
{
    open();
    const auto externalPages = [this] { return view->page()->findChildren<ExternalPage*>().size(); };

    script("window.open('https://example.com/promo'); true");
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 1 && externalPages() == 0; }));
    click("tab");
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 2 && externalPages() == 0; }));

    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.com/promo"), QUrl("https://example.com/shop")}));
    EXPECT_TRUE(capture.contains("Opening in external browser."));
    EXPECT_EQ(view->url(), pageUrl("gui/index.html"));
}

TEST_F(WebEngineViewTest, theMainFrameFollowsFilesOfTheGuiFolder)
{
    open();
    script("location.href = 'second.html'; true");
    ASSERT_TRUE(processEventsUntil([this] { return !loadResults.empty(); }));
    EXPECT_EQ(loadResults, std::vector<bool>{true});
    EXPECT_EQ(view->url(), pageUrl("gui/second.html"));
    loadResults.clear();
    view->page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(processEventsUntil([this] { return !loadResults.empty(); }));
    EXPECT_EQ(loadResults, std::vector<bool>{true});
    EXPECT_FALSE(page().navigationIntercepted);
}

TEST_F(WebEngineViewTest, aNavigationOutOfTheGuiFolderIsRefusedAndTheWebGoesToTheSystemBrowser)
{
    struct Case {
        QString target;
        bool toSystemBrowser;
    };
    open();
    const std::vector<Case> cases{
        {pageUrl("other/page.html").toString(), false},
        {pageUrl("gui/../other/page.html").toString(), false},
        {"file:///etc/passwd", false},
        {"https://example.com/redirected", true},
    };
    for (const Case& c : cases) {
        opened.clear();
        loadResults.clear();
        page().navigationIntercepted = false;
        script(QString("location.href = '%1'; true").arg(c.target));
        ASSERT_TRUE(processEventsUntil([this] { return !loadResults.empty(); })) << c.target.toStdString();
        EXPECT_EQ(view->url(), pageUrl("gui/index.html")) << c.target.toStdString();
        EXPECT_TRUE(page().navigationIntercepted) << c.target.toStdString();
        EXPECT_EQ(opened, c.toSystemBrowser ? std::vector<QUrl>{QUrl(c.target)} : std::vector<QUrl>{})
            << c.target.toStdString();
    }
    EXPECT_TRUE(capture.contains("Refused the navigation to 'file:///etc/passwd'"));
}

TEST_F(WebEngineViewTest, scriptAndCustomSchemeLinksNeverReachTheDesktop)
{
    open();
    // A script address runs in the page itself, as any of its scripts does. The page runs it as a
    // task of its own, which a navigation that starts before it cancels: the next link waits.
    click("script");
    ASSERT_TRUE(processEventsUntil([this] { return titles.contains("ran"); }));
    // An address of a scheme the engine does not know reaches the page on a later turn than other
    // navigations; its refusal ends in a failed load.
    click("custom");
    ASSERT_TRUE(processEventsUntil(
        [this] { return std::find(loadResults.begin(), loadResults.end(), false) != loadResults.end(); }));
    EXPECT_TRUE(capture.contains("Refused to open 'zelcustom://start?program=calc' in the external browser"));
    EXPECT_TRUE(opened.empty());
    // A web link, clicked the same way, does reach the system browser.
    click("link");
    ASSERT_TRUE(processEventsUntil([this] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.com/news")});
    EXPECT_EQ(view->url(), pageUrl("gui/index.html"));
}

TEST_F(WebEngineViewTest, thePageLoadsOnlyItsOwnFilesAndTrustedHosts)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString foreign = QString("https://127.0.0.1:%1/beacon.png").arg(server.serverPort());
    open();

    const QString loader = "new Promise(function(done){var s=document.createElement('%1');s.onload=function(){"
                           "done('loaded')};s.onerror=function(){done('failed')};s.src='%2';"
                           "document.body.appendChild(s);})";
    const auto load = [&](const QString& element, const QString& address) {
        const QString key = QString("result%1").arg(qHash(address));
        script(QString("window['%1'] = 'pending'; %2.then(function(r){window['%1'] = r}); true")
                   .arg(key, loader.arg(element, address)));
        QString result;
        EXPECT_TRUE(processEventsUntil([&] {
            result = script(QString("window['%1']").arg(key)).toString();
            return result != "pending";
        }));
        return result;
    };
    EXPECT_EQ(load("script", pageUrl("gui/inside.js").toString()), "loaded");
    EXPECT_EQ(load("script", pageUrl("other/secret.js").toString()), "failed");
    EXPECT_EQ(load("img", foreign), "failed");
    // A request let through would have connected while the test waited for its load, and the
    // event loop of that wait would have taken the connection.
    EXPECT_FALSE(server.hasPendingConnections() || server.waitForNewConnection(0));
    EXPECT_TRUE(capture.contains("Blocked the page's request to '" + foreign.toStdString() + "'"));
    EXPECT_FALSE(script("window.secretLoaded === true").toBool());
    EXPECT_TRUE(script("window.insideLoaded === true").toBool());
}

TEST_F(WebEngineViewTest, aTrustedHostIsReachedOverHttps)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    open({"127.0.0.1"});
    script(QString("new Image().src = 'https://127.0.0.1:%1/beacon.png'; true").arg(server.serverPort()));
    EXPECT_TRUE(processEventsUntil([&server] { return server.hasPendingConnections(); }));
    EXPECT_FALSE(capture.contains("Blocked the page's request"));
}

TEST_F(WebEngineViewTest, thePageWidgetsMouseInputIsReportedAndPassedOn)
{
    open();
    std::vector<std::string> reported;
    QObject::connect(view.get(), &WebEngineView::mousePress, [&reported](QMouseEvent* event) {
        reported.push_back("press " + std::to_string(event->pos().x()) + "," + std::to_string(event->pos().y()));
    });
    QObject::connect(
        view.get(), &WebEngineView::mouseRelease, [&reported](QMouseEvent*) { reported.push_back("release"); });
    QObject::connect(view.get(), &WebEngineView::mouseMove, [&reported](QMouseEvent*) { reported.push_back("move"); });

    // Counts what reaches the page widget after the application's filters.
    struct Probe : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            seen += event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                || event->type() == QEvent::MouseMove;
            return false;
        }
    } probe;
    pageWidget().installEventFilter(&probe);

    QTest::mousePress(&pageWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 400));
    QMouseEvent move(QEvent::MouseMove, QPointF(310, 410), QPointF(pageWidget().mapToGlobal(QPoint(310, 410))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pageWidget(), &move);
    QTest::mouseRelease(&pageWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(310, 410));
    pageWidget().removeEventFilter(&probe);
    EXPECT_EQ(reported, (std::vector<std::string>{"press 300,400", "move", "release"}));
    EXPECT_EQ(probe.seen, 3);

    // Input of other widgets is none of the view's business.
    reported.clear();
    QLabel other("other");
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_TRUE(reported.empty());
}

TEST_F(WebEngineViewTest, theWheelWithControlHeldIsSwallowedAndWithoutItScrolls)
{
    open();
    struct Probe : QObject {
        int wheels = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            wheels += event->type() == QEvent::Wheel;
            return false;
        }
    } probe;
    pageWidget().installEventFilter(&probe);
    const auto wheel = [this] {
        QWheelEvent event(QPointF(400, 300), QPointF(view->mapToGlobal(QPoint(400, 300))), QPoint(), QPoint(0, -120),
            Qt::NoButton, QGuiApplication::keyboardModifiers(), Qt::NoScrollPhase, false);
        QApplication::sendEvent(&pageWidget(), &event);
    };

    QTest::keyPress(&pageWidget(), Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    wheel();
    EXPECT_EQ(probe.wheels, 0);
    QTest::keyRelease(&pageWidget(), Qt::Key_Control, Qt::NoModifier);
    ASSERT_FALSE(QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.0);
    EXPECT_EQ(script("window.scrollY").toInt(), 0);

    // The page reports where it has scrolled to; the scope ends the report with the test.
    std::vector<QPointF> scrolled;
    const QObject scope;
    QObject::connect(view->page(), &QWebEnginePage::scrollPositionChanged, &scope,
        [&scrolled](const QPointF& position) { scrolled.push_back(position); });
    // On a heavily loaded machine a single turn of the wheel now and then never scrolls the page;
    // the player turns it again, and so does the test: what matters is that without Control the
    // wheel reaches the page and scrolls it.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, wheel);
    again.start(2000);
    wheel();
    EXPECT_TRUE(processEventsUntil([&scrolled] { return !scrolled.empty() && scrolled.back().y() > 0; }));
    again.stop();
    EXPECT_GE(probe.wheels, 1);
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.0);
    pageWidget().removeEventFilter(&probe);
}

} // namespace
} // namespace zel::launcher_ui::internals
