#include "zel/settings/SettingsFile.h"

#include "zel/settings/KeptSettings.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/UnfinishedWrites.h"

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
    return EndingSettings(new AskedWritesSettings(path, settingsFileFormat()), SettingsEnd{});
}

} // namespace zel::settings
