#pragma once

#include "zel/launcher_ui/ExternalBrowser.h"

#include <QtWebEngineWidgets/QWebEnginePage>

namespace zel::launcher_ui::internals {

// The throw-away page of a new window: the first address it is asked to show goes to the system
// browser, and the page deletes itself. It is never shown. Main thread.
class ExternalPage : public QWebEnginePage {
    Q_OBJECT

public:
    ExternalPage(AddressOpener opener, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    AddressOpener m_opener;
    bool m_handedOver = false;
};

} // namespace zel::launcher_ui::internals
