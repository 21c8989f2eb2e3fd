#include "zel/single_instance/SingleInstanceAddress.h"

#include "platform/named_mutex/RuntimeFolder.h"

#include <QtCore/QString>

namespace zel::single_instance {

namespace {

constexpr const char* socketName = "ZelLauncherSingleInstance";

} // namespace

QUrl singleInstanceHostUrl()
{
    // The remote-object node takes the socket path from the URL's path.
    QUrl url;
    url.setScheme(QStringLiteral("local"));
    url.setPath(
        QString::fromStdString(platform::named_mutex::runtimeFolder()) + QLatin1Char('/') + QLatin1String(socketName));
    return url;
}

} // namespace zel::single_instance
