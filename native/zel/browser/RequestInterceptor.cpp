/*
 * Applies a content policy to the requests that the web engine reports, using its own copy of the
 * policy. Blocked addresses are logged.
 */
#include "zel/browser/RequestInterceptor.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

#include <QtCore/QUrl>

#include <utility>

namespace zel::browser {

RequestInterceptor::RequestInterceptor(ContentPolicy policy, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_policy(std::move(policy))
{
}

void RequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl address = info.requestUrl();
    // Leaving info untouched lets the request go on.
    if (m_policy.allowsRequest(address)) {
        return;
    }
    // User name and password are cut from the logged address.
    logging::logWarning(
        "Blocked the page's request to '{}': it is neither a file of the launcher's page nor a service address.",
        address.toDisplayString(QUrl::RemoveUserInfo));
    info.block(true);
}

} // namespace zel::browser
