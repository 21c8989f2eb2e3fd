#include "zel/settings/SettingsFile.h"

#include "zel/file_system/FileError.h"
#include "zel/logging/Logging.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/UnfinishedWrites.h"
#include "zel/settings/internals/FileRecords.h"
#include "zel/settings/internals/WritersTurn.h"

#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace zel::settings {
namespace {

// A settings object that writes only when the program asks (writeSettingsFile) and at its end
// (SettingsEnd): Qt's own write from the event loop waits for the lock without end. The one way Qt
// is kept from writing on its own. Qt posts the object's first change after a sync so: its end
// writes only changes of its own.
class AskedWritesSettings final : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            internals::noteOwnChange(*this);
            return true;
        }
        return QSettings::event(event);
    }
};

// A new object read without its folder's turn, said once per folder until the turn is had again: it
// names what kept the turn, another process or the lock of a file that a step ahead of it waits for.
void sayReadWithoutTurn(const QString& file, const internals::WritersTurn& turn, const LockWait& wait)
{
    if (!turn.lockWaitedAhead().empty()) {
        logging::logWarning("The settings file '{}' is read without the turn of its folder: the lock '{}', which a "
                            "step ahead of it in its folder's turn waits for, is still held by another writer after "
                            "{} ms.",
            file.toStdString(), turn.lockWaitedAhead(), wait.bound.count());
    } else {
        logging::logWarning("The settings file '{}' is read without the turn of its folder: another writer of the "
                            "settings in '{}' kept it past {} ms.",
            file.toStdString(), QFileInfo(file).absolutePath().toStdString(), wait.bound.count());
    }
}

} // namespace

EndingSettings openSettingsFile(const QString& path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    if (QSettings* kept = internals::keptForThisThread(file)) {
        internals::noteHandedOut(*kept);
        return EndingSettings(kept, SettingsEnd{});
    }
    const LockWait& wait = processLockWait();
    // A turn kept past the bound leaves the read to Qt alone; the clean-up keeps the step's deadline.
    const internals::WritersTurn turn(path, wait);
    if (turn.isFirstReadWithoutIt()) {
        sayReadWithoutTurn(file, turn, wait);
    }
    removeUnfinishedWrites(path);
    // Qt's constructor writes what Qt holds for the file through its own endless wait for the lock.
    if (internals::mayHoldChanges(file) && !waitForSettingsLock(path, wait, turn.deadline())) {
        throw file_system::FileError(QFile::encodeName(file).toStdString(),
            "Changes to the settings that this process may hold cannot be written past the bound of the wait for "
            "their lock.");
    }
    const bool unwritten = internals::holdsUnwritten(file);
    auto* opened = new AskedWritesSettings(path, settingsFileFormat());
    internals::noteMade(*opened);
    if (unwritten && opened->status() == QSettings::NoError) {
        internals::noteWritten(file);
    }
    return EndingSettings(opened, SettingsEnd{});
}

} // namespace zel::settings
