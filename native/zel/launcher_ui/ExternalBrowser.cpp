/*
 * Checks an address before handing it to a replaceable opener, whose default passes it to the
 * platform's shell as percent-encoded text.
 */
#include "zel/launcher_ui/ExternalBrowser.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

#include "platform/shell/ShellOpener.h"

#include <QtCore/QUrl>

namespace zel::launcher_ui {

AddressOpener desktopAddressOpener()
{
    return [](const QUrl& address) {
        platform::shell::openAddressWithDefaultHandler(address.toString(QUrl::FullyEncoded).toStdString());
    };
}

bool openInExternalBrowser(const QUrl& address, const AddressOpener& opener)
{
    const QString scheme = address.scheme();
    if (address.isValid() && !address.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        opener(address);
        return true;
    }
    logging::logWarning("Refused to open '{}' in the external browser: only http and https addresses are opened.",
        address.toDisplayString());
    return false;
}

} // namespace zel::launcher_ui
