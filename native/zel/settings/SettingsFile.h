#pragma once

// The one way the programs open a settings file of theirs.

#include "zel/settings/SettingsEnd.h"

#include <QtCore/QString>

namespace zel::settings {

// A settings object on the file in the settings files' format (settingsFileFormat), owned to its
// end (SettingsEnd), once what a killed write of the file left beside it is gone
// (removeUnfinishedWrites): before the first write, which would wait for a killed writer's lock.
// The object writes only when asked (writeSettingsFile, saveSettingsFile) and at its end, never on
// its own from the event loop. Where a write of the file failed or was given up in this run, the
// object kept with its changes (keepForTheRun) is handed out again instead, for the rest of the run:
// the constructor of a new object would write those changes through Qt's own wait for the lock.
[[nodiscard]] EndingSettings openSettingsFile(const QString& path);

} // namespace zel::settings
