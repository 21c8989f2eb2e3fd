#include "zel/settings/SettingsFile.h"

#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/UnfinishedWrites.h"

#include <QtCore/QSettings>

namespace zel::settings {

EndingSettings openSettingsFile(const QString& path)
{
    removeUnfinishedWrites(path);
    return EndingSettings(new QSettings(path, settingsFileFormat()), SettingsEnd{});
}

} // namespace zel::settings
