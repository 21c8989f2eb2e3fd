/*
 * Refuses every navigation, after handing the first address to the opener.
 */
#include "zel/launcher_ui/internals/ExternalPage.h"

#include <utility>

namespace zel::launcher_ui::internals {

ExternalPage::ExternalPage(AddressOpener opener, QObject* parent)
    : QWebEnginePage(parent)
    , m_opener(std::move(opener))
{
}

bool ExternalPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    // deleteLater takes effect only in the event loop, so another request may still arrive before
    // then.
    if (!m_handedOver) {
        m_handedOver = true;
        openInExternalBrowser(url, m_opener);
        deleteLater();
    }
    return false;
}

} // namespace zel::launcher_ui::internals
