#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QUrl;

namespace zel::browser {

// What the launcher's page may reach. The page is trusted with the web channel, and so with the
// player's tokens, games and logs; it may therefore load only its own files, from the launcher's
// "gui" folder, and https addresses of the service hosts. A value type; main thread or any.
class ContentPolicy {
public:
    // The gui folder is an absolute local folder; hosts compare ignoring case.
    ContentPolicy(const QString& guiFolder, QStringList trustedHosts);

    [[nodiscard]] const QString& guiFolder() const noexcept { return m_guiFolder; }
    [[nodiscard]] const QStringList& trustedHosts() const noexcept { return m_trustedHosts; }

    // A file address (without a host) of a file inside the gui folder or below it, after "." and
    // ".." are resolved.
    [[nodiscard]] bool isLocalPage(const QUrl& address) const;
    // An https address of a trusted host, on any port.
    [[nodiscard]] bool isTrustedRemote(const QUrl& address) const;
    // Whether the page may load the address: a local page, a trusted remote address, or a data
    // or blob address, whose content the page already holds.
    [[nodiscard]] bool allowsRequest(const QUrl& address) const;

private:
    QString m_guiFolder;
    QStringList m_trustedHosts;
};

} // namespace zel::browser
