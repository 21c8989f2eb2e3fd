#include "zel/settings/CheckedSettingsWrite.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/settings/KeptSettings.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/WritersTurn.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

// The file a link stands for: the settings write that, not the link.
std::string resolved(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* target = ::realpath(path.c_str(), nullptr)) {
            std::string file(target);
            std::free(target);
            return file;
        }
    }
    return path;
}

// Qt keeps a file's pending changes for the file, not for the object, and keeps an object's
// AccessError for good once set, also after a later whole write. So the changes are written by a
// fresh object of the checked format on the file, whose status tells of this write alone. An object
// of Qt's own INI format (tests) has its sections read first with its own codec.
bool syncedInTheCheckedFormat(QSettings& settings)
{
    (void)settings.allKeys();
    QSettings checked(settings.fileName(), settingsFileFormat());
    checked.sync();
    return checked.status() == QSettings::NoError;
}

} // namespace

bool writeSettingsFile(QSettings& settings) noexcept
{
    return writeSettingsFile(settings, processLockWait());
}

bool writeSettingsFile(QSettings& settings, const LockWait& wait) noexcept
{
    try {
        const QString path = settings.fileName();
        const std::string file = resolved(QFile::encodeName(path).toStdString());
        const auto deadline = wait.clock->now() + wait.bound;
        const WritersTurn turn(path, wait, deadline);
        // Qt waits without end for a lock it cannot remove or whose writer keeps it.
        LockWait rest = wait;
        rest.bound = std::max(std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - wait.clock->now()));
        if (!turn.had() || !waitForSettingsLock(path, rest)) {
            keepForTheRun(settings);
            return false;
        }
        if (wait.beforeWrite) {
            wait.beforeWrite();
        }
        if (!syncedInTheCheckedFormat(settings)) {
            keepForTheRun(settings);
            return false;
        }
        file_system::syncFolderOf(file);
        return true;
    } catch (const std::exception&) {
        keepForTheRun(settings);
        return false;
    }
}

} // namespace zel::settings
