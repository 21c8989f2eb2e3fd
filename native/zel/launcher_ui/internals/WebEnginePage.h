#pragma once

#include "zel/browser/ContentPolicy.h"
#include "zel/launcher_ui/ExternalBrowser.h"

#include <QtWebEngineWidgets/QWebEnginePage>

namespace zel::launcher_ui::internals {

// The page of the launcher's view. It stays on the launcher's own files: a clicked link, and a
// navigation of the main frame to a web address, go to the system browser instead; the main frame
// follows nothing but files of the gui folder. New windows go to the system browser too. Main
// thread.
class WebEnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    WebEnginePage(browser::ContentPolicy policy, AddressOpener opener, QObject* parent);

    // Set when a navigation was refused (and its address perhaps sent to the system browser),
    // since the view then reports one failed load that is no failure of the page; whoever
    // forwards load results clears it when it drops that result.
    bool navigationIntercepted = false;

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    browser::ContentPolicy m_policy;
    AddressOpener m_opener;
};

} // namespace zel::launcher_ui::internals
