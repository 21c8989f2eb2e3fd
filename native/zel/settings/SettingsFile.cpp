#include "zel/settings/SettingsFile.h"

#include "zel/settings/KeptSettings.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/UnfinishedWrites.h"
#include "zel/settings/WritersTurn.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace zel::settings {
namespace {

// A settings object that writes only when the program asks (writeSettingsFile) and at its end
// (SettingsEnd): Qt's own write from the event loop waits for the lock without end.
class AskedWritesSettings final : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            return true;
        }
        return QSettings::event(event);
    }
};

} // namespace

EndingSettings openSettingsFile(const QString& path)
{
    // Qt would write the kept object's changes from a new object's constructor.
    if (QSettings* kept = keptSettingsOf(QFileInfo(path).absoluteFilePath())) {
        return EndingSettings(kept, SettingsEnd{});
    }
    removeUnfinishedWrites(path);
    // The new object reads the file: in the turn, so that no write of ours renames another over it
    // meanwhile. A turn kept past the bound only leaves the read to Qt alone.
    const LockWait& wait = processLockWait();
    const WritersTurn turn(path, wait, wait.clock->now() + wait.bound);
    return EndingSettings(new AskedWritesSettings(path, settingsFileFormat()), SettingsEnd{});
}

} // namespace zel::settings
