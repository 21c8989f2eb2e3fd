/*
 * Makes the socket address in the user's runtime folder and turns trouble at that address into
 * errors that carry its path. The check and the error maker read the path back out of the URL, so
 * they look at the same place the host was given.
 */
#include "zel/single_instance/SingleInstanceAddress.h"

#include "zel/single_instance/SingleInstanceError.h"

#include "platform/named_mutex/LocalSocket.h"
#include "platform/named_mutex/RuntimeFolder.h"

#include <QtCore/QString>

#include <cerrno>
#include <string>
#include <system_error>

namespace zel::single_instance {

namespace {

constexpr const char* socketName = "ZelLauncherSingleInstance";

} // namespace

QUrl singleInstanceHostUrl()
{
    // The remote-object node takes the socket path from the URL's path.
    std::string folder;
    try {
        folder = platform::named_mutex::runtimeFolder();
    } catch (const std::system_error& error) {
        // The socket lives beside the mutexes: the guard cannot be had either.
        throw GlobalMutexNotCreated(std::string("The single-instance address could not be made. ") + error.what(),
            error.code().value(), platform::named_mutex::runtimeFolderPath());
    }
    QUrl url;
    url.setScheme(QStringLiteral("local"));
    // A folder /a/b gives the path /a/b/ZelLauncherSingleInstance.
    url.setPath(QString::fromStdString(folder) + QLatin1Char('/') + QLatin1String(socketName));
    return url;
}

void checkHandOverSocketPlace(const QUrl& address)
{
    const std::string path = address.path().toStdString();
    const int taken = platform::named_mutex::localSocketPlaceTaken(path);
    // EISDIR travels on as the system error, so notCreatedReason words it from the number.
    if (taken == EISDIR) {
        throw HandOverSocketNotCreated("The hand-over socket's place is taken by a folder.", taken, path);
    }
    // Here 0 is passed instead of the number, which makes notCreatedReason fall back to this
    // message.
    if (taken != 0) {
        throw HandOverSocketNotCreated(
            "something that is not a local socket is in the place of the hand-over socket.", 0, path);
    }
}

HandOverSocketNotCreated handOverSocketNotCreated(const QUrl& address, const std::string& message)
{
    const std::string path = address.path().toStdString();
    return HandOverSocketNotCreated(message, platform::named_mutex::localSocketRefusal(path), path);
}

} // namespace zel::single_instance
