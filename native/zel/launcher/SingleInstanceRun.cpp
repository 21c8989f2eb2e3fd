#include "zel/launcher/SingleInstanceRun.h"

#include "zel/instance/LauncherInstance.h"
#include "zel/launcher/Application.h"

namespace zel::launcher {

// The hand-over to a running launcher (asking it to quit, then serving the same request) is not
// part of this program yet: a running launcher makes the guard refuse, which ends in the
// emergency launch.
int runSingleInstance(Application& application)
{
    auto& guard = instance::LauncherInstance::instance();
    auto lockFile = guard.acquire();
    const int result = application.exec();
    if (lockFile.hasValue()) {
        lockFile.value().release();
    }
    guard.releaseMutexes();
    return result;
}

} // namespace zel::launcher
