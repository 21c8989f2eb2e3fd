#include "zel/settings/CheckedSettingsWrite.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/internals/AskedWrites.h"
#include "zel/settings/internals/FileRecords.h"
#include "zel/settings/internals/WritersTurn.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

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

// Which file is at the path: Qt replaces the file by renaming a new copy over it whenever it
// writes, and leaves it as it is when it had nothing to write.
std::pair<dev_t, ino_t> fileAt(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? std::pair(status.st_dev, status.st_ino) : std::pair<dev_t, ino_t>();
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

// A write given up on the folder's turn, said once until a write of the file lands: it names what
// kept the turn, another process or the lock of another file that a thread ahead of it waits for.
void sayTurnKept(const QString& settingsPath, const internals::WritersTurn& turn, const LockWait& wait)
{
    internals::noteWaitEnded(settingsPath, internals::GiveUp::Turn, turn.lockWaitedAhead());
    if (!internals::isFirstGiveUpLine(settingsPath)) {
        return;
    }
    logging::logWarning("The settings file '{}' was not written: {}.", settingsPath.toStdString(),
        internals::whyTurnNotHad(turn, settingsPath, wait.bound, "its turn"));
}

// Qt holds what the write was to write; the door's object is kept for the thread, with it.
bool notWritten(QSettings& settings, internals::Asked asked) noexcept
{
    internals::noteNotWritten(settings, asked == internals::Asked::ByTheProgram);
    if (asked == internals::Asked::ByTheProgram) {
        internals::noteOwnChangesRefused(settings);
    }
    internals::keepForThisThread(settings);
    return false;
}

// Qt posts an object's change only once until its next sync, which, with no change held for the file
// now, only reads: so that the object's next change shows. Another thread's change set meanwhile goes
// with it, in the turn, as with the write.
void syncOwnChanges(QSettings& settings, bool heldOwn) noexcept
{
    try {
        if (heldOwn && internals::showsOwnChanges(settings)) {
            settings.sync();
            internals::noteSynced(settings);
        }
    } catch (const std::exception&) {
    }
}

} // namespace

namespace internals {

bool writeSettingsFile(QSettings& settings, const LockWait& wait, Asked asked) noexcept
{
    try {
        const QString path = settings.fileName();
        const std::string file = resolved(QFile::encodeName(path).toStdString());
        // Taken before the write, so that none of its changes shows after it.
        const bool heldOwn = holdsOwnChanges(settings);
        const WritersTurn turn(path, wait);
        if (!turn.had()) {
            sayTurnKept(path, turn, wait);
            return notWritten(settings, asked);
        }
        // Qt waits without end for a lock it cannot remove or whose writer keeps it.
        if (!waitForSettingsLock(path, wait, turn.deadline())) {
            return notWritten(settings, asked);
        }
        if (wait.beforeWrite) {
            wait.beforeWrite();
        }
        const auto before = fileAt(file);
        if (!syncedInTheCheckedFormat(settings)) {
            return notWritten(settings, asked);
        }
        noteWritten(path);
        syncOwnChanges(settings, heldOwn);
        // The rename is made to last; a write of nothing renamed nothing.
        if (fileAt(file) != before) {
            file_system::syncFolderOf(file);
        }
        return true;
    } catch (const std::exception&) {
        return notWritten(settings, asked);
    }
}

} // namespace internals

bool writeSettingsFile(QSettings& settings) noexcept
{
    return writeSettingsFile(settings, processLockWait());
}

bool writeSettingsFile(QSettings& settings, const LockWait& wait) noexcept
{
    return internals::writeSettingsFile(settings, wait, internals::Asked::ByTheProgram);
}

void rereadSettingsFile(QSettings& settings) noexcept
{
    try {
        const QString path = settings.fileName();
        const internals::WritersTurn turn(path, processLockWait());
        // Qt's sync writes what Qt holds for the file, through its own endless wait for the lock:
        // only where one look finds the lock free, and never what a write that did not land left.
        if (!internals::holdsUnwritten(path) && judgeSettingsLock(path).kind == SettingsLockState::Kind::Free) {
            // Its own changes go with the sync: none may show after it.
            (void)internals::holdsOwnChanges(settings);
            settings.sync();
            if (settings.status() == QSettings::NoError) {
                internals::noteSynced(settings);
            }
        }
    } catch (const std::exception&) {
    }
}

} // namespace zel::settings
