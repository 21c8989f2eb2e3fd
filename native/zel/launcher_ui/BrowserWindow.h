#pragma once

#include "zel/frontend_contexts/ContextRegistration.h"
#include "zel/launcher_ui/ExternalBrowser.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <set>
#include <string>

class QMainWindow;
class QTimer;
class QWebChannel;
class QWebEngineView;

namespace zel::browser {
class RequestInterceptor;
}

namespace zel::launcher_ui {

namespace internals {
class WebEngineView;
class WindowDragger;
} // namespace internals

// Puts the launcher's page into the frameless main window: the web view as the window's central
// widget, the page's web channel with one global object per context (made before the page's own
// scripts run), the window dragger fed by the page's regions and mouse input, the zoom factor
// the window scaler chooses, and the page's load results. The result that follows a navigation
// the page was refused (a link sent to the system browser) is not forwarded. Main thread.
class BrowserWindow : public QObject {
    Q_OBJECT

public:
    // The view goes into the main window (not owned, the usual parent). The user agent (UTF-8)
    // and the storage folder go to the view; the interceptor must outlive it. The page address is
    // loaded on the next turn of the event loop. Addresses for the system browser go to the opener.
    // Throws TracedError when Qt's web-channel library cannot be read.
    BrowserWindow(QMainWindow* mainWindow, const QSize& initialSize, const QUrl& pageAddress,
        browser::RequestInterceptor& interceptor, const std::set<frontend_contexts::ContextRegistration>& registrations,
        const std::string& userAgent, const QString& storageFolder, QObject* parent,
        AddressOpener opener = desktopAddressOpener());
    ~BrowserWindow() override;

    // The owner sets the page's background colour through it.
    [[nodiscard]] QWebEngineView* webView() const;
    // The owner restarts it with 200 ms on every resize, so that the dragger learns the size
    // once resizing has stopped.
    [[nodiscard]] QTimer* resizeTimer() const { return m_resizeTimer; }

signals:
    void loadStarted();
    void loadFinished(bool success);

public slots:
    void addDraggableRegion(const QRect& region);
    void addNonDraggableRegion(const QRect& region);
    void clearAllRegions();
    // shouldCenter is the main window's business.
    void onWindowScaled(const QSize& newSize, double newScalingFactor, bool shouldCenter);
    void onOpenInExternalBrowser(const QString& url);

private slots:
    void onMouseMoveWhileDragging(const QPoint& dragStartPosition, const QPoint& newGlobalMousePosition);
    void onResizeFinished();
    void onLoadFinishedIntercept(bool success);

private:
    void setUpWebChannel(const std::set<frontend_contexts::ContextRegistration>& registrations);

    QWebChannel* m_channel;
    QMainWindow* m_mainWindow;
    internals::WebEngineView* m_view;
    QTimer* m_resizeTimer;
    internals::WindowDragger* m_dragger;
    AddressOpener m_opener;
};

namespace internals {

// The script injected into every document of the main frame: the channel library followed by the
// code that, once the channel is up, makes each context a global of the page and calls its init
// method right after it, before the next context is assigned.
[[nodiscard]] QString channelScript(
    const QString& channelLibrary, const std::set<frontend_contexts::ContextRegistration>& registrations);

} // namespace internals

} // namespace zel::launcher_ui
