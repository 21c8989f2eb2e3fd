/*
 * Sets up the single-instance guards of the launcher and the updater. Both pass the same lock
 * folder to their common base class and differ in the mutex name and the executable name.
 */
#include "zel/instance/LauncherInstance.h"
#include "zel/instance/LockFilesDirectory.h"
#include "zel/instance/UpdaterInstance.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/service_library/SharedConstants.h"

#include <QtCore/QDir>

#include <string>

namespace zel::instance {

namespace {

single_instance::InstanceInformation programInformation(const char* mutexName, std::string_view programName)
{
    return {std::string(mutexName), process_launching::executableFileName(programName), {}, {}};
}

} // namespace

std::string lockFilesDirectory()
{
    // cleanPath folds doubled separators, so a data folder that already ends in one gives the same
    // path.
    return QDir::cleanPath(environment::launcherDataDirectory() + QDir::separator() + QStringLiteral("locks"))
        .toStdString();
}

LauncherInstance::LauncherInstance()
    : ApplicationInstance(lockFilesDirectory(),
        programInformation("Local\\ZEL_LAUNCHER_LAUNCHER_SINGLE_INSTANCE_MUTEX", service_library::launcherProgramName))
{
}

LauncherInstance& LauncherInstance::instance()
{
    // If the constructor throws, the static counts as not yet made, and the next call tries again.
    static LauncherInstance guard;
    return guard;
}

UpdaterInstance::UpdaterInstance()
    : ApplicationInstance(lockFilesDirectory(),
        programInformation("Local\\ZEL_LAUNCHER_UPDATER_SINGLE_INSTANCE_MUTEX", service_library::updaterProgramName))
{
}

UpdaterInstance& UpdaterInstance::instance()
{
    static UpdaterInstance guard;
    return guard;
}

} // namespace zel::instance
