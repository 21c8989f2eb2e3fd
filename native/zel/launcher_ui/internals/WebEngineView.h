#pragma once

#include "zel/launcher_ui/ExternalBrowser.h"

#include <QtWebEngineWidgets/QWebEngineView>

#include <string>

class QMouseEvent;

namespace zel::browser {
class RequestInterceptor;
}

namespace zel::launcher_ui::internals {

// The widget that shows the launcher's page. It sets up the process-wide web profile, keeps the
// page on the launcher's own files (WebEnginePage), reports the page's mouse input for the window
// dragger and keeps Ctrl+wheel from zooming the page. Main thread.
class WebEngineView : public QWebEngineView {
    Q_OBJECT

public:
    // The interceptor must outlive the view's use of the web profile; its content policy also
    // decides where the page may navigate. The user agent is UTF-8 text; the cache and the
    // persistent storage go to the folders "cache" and "persistent" of the storage folder.
    // Addresses for the system browser go to the opener.
    WebEngineView(browser::RequestInterceptor& interceptor, const std::string& userAgent, const QString& storageFolder,
        QWidget* parent, AddressOpener opener = desktopAddressOpener());

    // Watches the whole application (the view filters the application object), and handles the
    // events of the widget that renders the page: presses, releases and moves are reported and
    // passed on, a wheel event with Ctrl held is swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The event is valid only during the call: receivers connect directly and copy what they need.
    void mousePress(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    browser::RequestInterceptor* m_interceptor;
};

} // namespace zel::launcher_ui::internals
