#include "zel/http/BearerPlugins.h"

#include "zel/threads/ThreadStart.h"
#include "zel/threads/ThreadStartError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkAccessManager>

#include <mutex>
#include <string>

namespace zel::http {
namespace {

// The thread's event loop, and the default one of GLib's that the first event loop of a process
// makes beside its own, each with a wake-up; and one to spare.
constexpr int bearerThreadDescriptors = threads::eventLoopDescriptors + 1;

} // namespace

void keepBearerPluginsOut()
{
    // A call that throws leaves the flag unset, so that a later call tries again.
    static std::once_flag done;
    std::call_once(done, [] {
        if (const std::string shortage = threads::eventLoopShortage(bearerThreadDescriptors); !shortage.empty()) {
            throw threads::ThreadStartError("Qt bearer thread", shortage);
        }
        const QStringList folders = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        // Qt looks for the plugins only when its network configuration is made, with the first
        // manager; it stays for the process.
        {
            const QNetworkAccessManager first;
        }
        QCoreApplication::setLibraryPaths(folders);
    });
}

} // namespace zel::http
