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
        logging::logWarning("The settings file '{}' is read without the turn of its folder: {}.", file.toStdString(),
            internals::whyTurnNotHad(turn, file, wait.bound, "it"));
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
