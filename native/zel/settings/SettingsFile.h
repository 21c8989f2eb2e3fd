#pragma once

// The one way the programs open a settings file of theirs.

#include "zel/settings/SettingsEnd.h"

#include <QtCore/QString>

namespace zel::settings {

// A settings object on the file in the settings files' format (settingsFileFormat), owned to its
// end (SettingsEnd), once what a killed write of the file left beside it is gone
// (removeUnfinishedWrites): before the first write, which would wait for a killed writer's lock.
[[nodiscard]] EndingSettings openSettingsFile(const QString& path);

} // namespace zel::settings
