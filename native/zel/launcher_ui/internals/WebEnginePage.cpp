#include "zel/launcher_ui/internals/WebEnginePage.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/launcher_ui/internals/ExternalPage.h"
#include "zel/logging/Logging.h"

#include <QtCore/QUrl>

#include <utility>

namespace zel::launcher_ui::internals {
namespace {

bool isWebAddress(const QUrl& url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

// What a sub-frame may load is up to the request interceptor. Other schemes never reach it:
// Qt hands an accepted one to the desktop, which may start a local program for it.
bool isRequestScheme(const QUrl& url)
{
    static const QStringList schemes{QStringLiteral("file"), QStringLiteral("https"), QStringLiteral("http"),
        QStringLiteral("data"), QStringLiteral("blob"), QStringLiteral("about")};
    return schemes.contains(url.scheme());
}

} // namespace

WebEnginePage::WebEnginePage(browser::ContentPolicy policy, AddressOpener opener, QObject* parent)
    : QWebEnginePage(parent)
    , m_policy(std::move(policy))
    , m_opener(std::move(opener))
{
}

QWebEnginePage* WebEnginePage::createWindow(WebWindowType type)
{
    logging::logInformation("Received request to open window of type: {}.", static_cast<int>(type));
    switch (type) {
    case WebBrowserWindow:
    case WebBrowserTab:
    case WebDialog:
    case WebBrowserBackgroundTab:
        logging::logDebug("Opening in external browser.");
        return new ExternalPage(m_opener, this);
    }
    logging::logWarning("Unknown WebWindowType: {}. Using default handler.", static_cast<int>(type));
    return QWebEnginePage::createWindow(type);
}

bool WebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    logging::logTrace("Received navigation request to '{}', with the navigation of type '{}',{} in the main frame.",
        url.toString(), static_cast<int>(type), isMainFrame ? "" : " not");

    if (type == NavigationTypeLinkClicked) {
        const bool sentToSystemBrowser = openInExternalBrowser(url, m_opener);
        // A refused main-frame navigation always ends in a failed load result. A sub-frame click
        // gives none of its own, so its mark drops the next result of the main frame, whatever
        // causes it: only a click that actually left for the system browser may do that.
        if (isMainFrame || sentToSystemBrowser) {
            navigationIntercepted = true;
        }
        return false;
    }
    if (m_policy.isLocalPage(url)) {
        return true;
    }
    if (!isMainFrame) {
        if (isRequestScheme(url)) {
            return true;
        }
        logging::logWarning("Refused the navigation of a frame to '{}'.", url.toDisplayString());
        return false;
    }
    navigationIntercepted = true;
    if (isWebAddress(url)) {
        // A script or redirect that leads the page to the web: the player sees it in the browser.
        openInExternalBrowser(url, m_opener);
        return false;
    }
    logging::logWarning(
        "Refused the navigation to '{}': the launcher's page shows only its own files.", url.toDisplayString());
    return false;
}

} // namespace zel::launcher_ui::internals
