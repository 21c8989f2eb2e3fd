/*
 * Decides from the text of an address whether the page may load it, without touching disk or
 * network. The gui folder is normalised once, and allowsRequest combines the local and remote
 * checks.
 */
#include "zel/browser/ContentPolicy.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>

#include <utility>

namespace zel::browser {

ContentPolicy::ContentPolicy(const QString& guiFolder, QStringList trustedHosts)
    : m_guiFolder(QDir::cleanPath(guiFolder))
    , m_trustedHosts(std::move(trustedHosts))
{
}

bool ContentPolicy::isLocalPage(const QUrl& address) const
{
    // An empty gui folder makes no file a local page.
    if (!address.isValid() || !address.isLocalFile() || !address.host().isEmpty() || m_guiFolder.isEmpty()) {
        return false;
    }
    // Cleaning turns "/app/gui/../a.js" into "/app/a.js", which lacks the prefix "/app/gui/". The
    // closing slash also keeps out "/app/gui2/a.js".
    const QString path = QDir::cleanPath(address.toLocalFile());
    // The root folder as gui folder would trust every file.
    const QString folder = m_guiFolder.endsWith(QLatin1Char('/')) ? m_guiFolder : m_guiFolder + QLatin1Char('/');
    return QDir::isAbsolutePath(path) && path.startsWith(folder) && path.size() > folder.size();
}

bool ContentPolicy::isTrustedRemote(const QUrl& address) const
{
    // Whole host names are compared, so a subdomain needs its own entry.
    return address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty()
        && m_trustedHosts.contains(address.host(), Qt::CaseInsensitive);
}

bool ContentPolicy::allowsRequest(const QUrl& address) const
{
    const QString scheme = address.scheme();
    return isLocalPage(address) || isTrustedRemote(address) || scheme == QLatin1String("data")
        || scheme == QLatin1String("blob");
}

} // namespace zel::browser
