/*
 * Builds the web view and its helpers and wires them so that the page can steer the window. The
 * contexts reach the page through a script injected into the view; mouse input goes from the view
 * to the dragger, which answers with the positions the window is moved by. The dragger learns size
 * and zoom in two ways: at once from onWindowScaled, and through the single-shot timer after other
 * resizing. Load results pass a filter before they are forwarded.
 */
#include "zel/launcher_ui/BrowserWindow.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/launcher_ui/internals/WebEnginePage.h"
#include "zel/launcher_ui/internals/WebEngineView.h"
#include "zel/launcher_ui/internals/WindowDragger.h"
#include "zel/logging/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineWidgets/QWebEngineScript>
#include <QtWebEngineWidgets/QWebEngineScriptCollection>
#include <QtWidgets/QMainWindow>

#include <utility>

namespace zel::launcher_ui {

namespace internals {

// A context named "game" with the init method "start" gives "window.game = channel.objects.game;"
// followed by "window.game.start();". Without an init method only the first line is written.
QString channelScript(
    const QString& channelLibrary, const std::set<frontend_contexts::ContextRegistration>& registrations)
{
    QString contextLines;
    for (const frontend_contexts::ContextRegistration& registration : registrations) {
        contextLines += QStringLiteral("\t\twindow.%1 = channel.objects.%1;\n").arg(registration.name);
        if (registration.initMethod.hasValue()) {
            contextLines
                += QStringLiteral("\t\twindow.%1.%2();\n").arg(registration.name, registration.initMethod.value());
        }
    }
    // Only the short template goes through arg(); the library text is joined on afterwards, so a
    // percent sign followed by a digit in it stays as it is.
    return channelLibrary
        + QStringLiteral("\nwindow.webChannel = new "
                         "QWebChannel(\n\tqt.webChannelTransport,\n\tfunction(channel)\n\t{\n%1\n\t}\n);\n\t\t")
              .arg(contextLines);
}

} // namespace internals

// Members are initialised in the order the header declares them, so the view receives the opener
// before m_opener moves from it. Declaring m_opener ahead of m_view would hand the view an emptied
// function.
BrowserWindow::BrowserWindow(QMainWindow* mainWindow, const QSize& initialSize, const QUrl& pageAddress,
    browser::RequestInterceptor& interceptor, const std::set<frontend_contexts::ContextRegistration>& registrations,
    const std::string& userAgent, const QString& storageFolder, QObject* parent, AddressOpener opener)
    : QObject(parent)
    , m_channel(new QWebChannel(this))
    , m_mainWindow(mainWindow)
    , m_view(new internals::WebEngineView(interceptor, userAgent, storageFolder, mainWindow, opener))
    , m_resizeTimer(new QTimer(this))
    , m_dragger(new internals::WindowDragger(this))
    , m_opener(std::move(opener))
{
    // Each restart pushes the timeout back: restarted at 0, 100 and 150 ms with an interval of 200
    // ms, it fires once, at 350 ms.
    m_resizeTimer->setSingleShot(true);
    connect(m_resizeTimer, &QTimer::timeout, this, &BrowserWindow::onResizeFinished);

    // Starts are forwarded as they come while a finish can be held back, so receivers must not
    // count on the two arriving in pairs.
    connect(m_view, &QWebEngineView::loadStarted, this, &BrowserWindow::loadStarted);
    connect(m_view, &QWebEngineView::loadFinished, this, &BrowserWindow::onLoadFinishedIntercept);

    connect(m_view, &internals::WebEngineView::mouseMove, m_dragger, &internals::WindowDragger::onMouseMove);
    connect(m_view, &internals::WebEngineView::mousePress, m_dragger, &internals::WindowDragger::onMousePress);
    connect(m_view, &internals::WebEngineView::mouseRelease, m_dragger, &internals::WindowDragger::onMouseRelease);
    connect(
        m_dragger, &internals::WindowDragger::mouseMoveWhileDragging, this, &BrowserWindow::onMouseMoveWhileDragging);

    // Has to come before the page is loaded, because the script takes effect when a document is
    // created.
    setUpWebChannel(registrations);

    // The main window takes ownership of its central widget.
    m_mainWindow->setCentralWidget(m_view);
    m_view->resize(initialSize);

    // After the constructor and the main window's own set-up have finished.
    QTimer::singleShot(0, this, [this, pageAddress] {
        // The timer has this object as its context, so Qt drops the call if the object is
        // destroyed first.
        m_view->show();
        m_view->load(pageAddress);
    });
}

BrowserWindow::~BrowserWindow()
{
    // The channel and the timer are children of this object and go with it; the view belongs to
    // the main window and is not deleted here.
    logging::logTrace("Destroying browser window.");
}

QWebEngineView* BrowserWindow::webView() const
{
    return m_view;
}

void BrowserWindow::setUpWebChannel(const std::set<frontend_contexts::ContextRegistration>& registrations)
{
    // A resource path: the library is compiled into Qt's web channel module, not read from disk.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        throw error_handling::TracedError("Couldn't load Qt's QWebChannel API!");
    }
    m_view->page()->setWebChannel(m_channel);
    for (const frontend_contexts::ContextRegistration& registration : registrations) {
        // The name is the key under channel.objects that the generated script reads, so both must
        // come from the same registrations.
        m_channel->registerObject(registration.name, registration.object);
    }
    const QString source = internals::channelScript(QString::fromLatin1(library.readAll()), registrations);
    library.close();

    QWebEngineScript script;
    script.setSourceCode(source);
    script.setName(QStringLiteral("qwebchannel.js"));
    // The page's own scripts run in the main world; globals set in an isolated world would not be
    // visible to them.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    m_view->page()->scripts().insert(script);
}

void BrowserWindow::addDraggableRegion(const QRect& region)
{
    logging::logDebug("Added draggable region at {} of size {}.", region.topLeft(), region.size());
    m_dragger->addDraggableRegion(region);
}

void BrowserWindow::addNonDraggableRegion(const QRect& region)
{
    logging::logDebug("Added non-draggable region at {} of size {}.", region.topLeft(), region.size());
    m_dragger->addNonDraggableRegion(region);
}

void BrowserWindow::clearAllRegions()
{
    m_dragger->clearAllRegions();
}

void BrowserWindow::onWindowScaled(const QSize& newSize, double newScalingFactor, bool /*shouldCenter*/)
{
    logging::logDebug("Setting zoom factor to {}.", newScalingFactor);
    // The new size is only passed on to the dragger; the main window is not resized here.
    m_view->setZoomFactor(newScalingFactor);
    m_dragger->onWindowSizeChanged(newSize, newScalingFactor);
}

// Tolerant parsing repairs slips such as an unencoded space, so the address handed on can differ
// from the logged text.
void BrowserWindow::onOpenInExternalBrowser(const QString& url)
{
    logging::logInformation("Opening '{}' in external browser.", url.toStdString());
    // Only web addresses go out; the result is not looked at.
    openInExternalBrowser(QUrl(url, QUrl::TolerantMode), m_opener);
}

// The start position is relative to the window, the new one to the desktop. A drag begun at (30,
// 10) with the mouse now at (530, 310) puts the window's corner at (500, 300).
void BrowserWindow::onMouseMoveWhileDragging(const QPoint& dragStartPosition, const QPoint& newGlobalMousePosition)
{
    // The point under the mouse stays under the mouse.
    m_mainWindow->move(newGlobalMousePosition - dragStartPosition);
}

void BrowserWindow::onResizeFinished()
{
    // The timeout brings no values along, so size and zoom are read as they stand once resizing
    // has stopped.
    const QSize size = m_mainWindow->size();
    const double zoomFactor = m_view->zoomFactor();
    logging::logTrace("Resize finished. New size: {}. New zoom factor: {}.", size, zoomFactor);
    m_dragger->onWindowSizeChanged(size, zoomFactor);
}

void BrowserWindow::onLoadFinishedIntercept(bool success)
{
    // The cast gives null for a page of another class; its results are then forwarded unfiltered.
    auto* page = qobject_cast<internals::WebEnginePage*>(m_view->page());
    if (page != nullptr && page->navigationIntercepted) {
        logging::logDebug("Navigation request was intercepted. Ignoring the loadFinished signal.");
        // The flag covers one result. Left set, it would swallow the results of later loads as
        // well.
        page->navigationIntercepted = false;
        return;
    }
    logging::logTrace("Forwarding the loadFinished signal with the status {}.", success);
    emit loadFinished(success);
}

} // namespace zel::launcher_ui
