/*
 * Sets up the page and the default web profile, then turns mouse input of the rendering child into
 * signals. Input arrives through an event filter on the application object, which passes presses,
 * releases and moves to the view's own handlers, and these emit the signals.
 */
#include "zel/launcher_ui/internals/WebEngineView.h"

#include "zel/browser/RequestInterceptor.h"
#include "zel/launcher_ui/internals/WebEnginePage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtWebEngineWidgets/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineSettings>

#include <utility>

namespace zel::launcher_ui::internals {

WebEngineView::WebEngineView(browser::RequestInterceptor& interceptor, const std::string& userAgent,
    const QString& storageFolder, QWidget* parent, AddressOpener opener)
    : QWebEngineView(parent)
    , m_interceptor(&interceptor)
{
    // Set before settings() is called below, since that returns the settings of the current page.
    // The view is the page's parent and so deletes it.
    setPage(new WebEnginePage(interceptor.policy(), std::move(opener), this));
    setContextMenuPolicy(Qt::NoContextMenu);
    // Filtering the application reaches the rendering child whenever it is created, with no need
    // to find it first.
    QCoreApplication::instance()->installEventFilter(this);

    // The page is constructed without a profile of its own, so it uses this default one.
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    profile->setUrlRequestInterceptor(m_interceptor);
    profile->setHttpUserAgent(QString::fromStdString(userAgent));
    profile->setCachePath(QDir::cleanPath(storageFolder + QDir::separator() + QStringLiteral("cache")));
    profile->setPersistentStoragePath(
        QDir::cleanPath(storageFolder + QDir::separator() + QStringLiteral("persistent")));

    QWebEngineSettings* pageSettings = settings();
    // Lets a page loaded from a local file request remote addresses.
    pageSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    pageSettings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, true);
    pageSettings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
}

bool WebEngineView::eventFilter(QObject* watched, QEvent* event)
{
    // The page is rendered by a child widget of the view; only its input counts.
    if (watched == nullptr || watched->parent() != this) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        // Returning false lets the event travel on, so the page still receives its clicks.
        return false;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::Wheel:
        // The keys held now, not those the event recorded.
        return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    default:
        return false;
    }
}

// When called from the filter, the event's local position is relative to the rendering child.
void WebEngineView::mousePressEvent(QMouseEvent* event)
{
    emit mousePress(event);
}

void WebEngineView::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseRelease(event);
}

void WebEngineView::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMove(event);
}

} // namespace zel::launcher_ui::internals
