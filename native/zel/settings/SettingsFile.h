#pragma once

// The one way the programs open a settings file of theirs.

#include "zel/settings/SettingsEnd.h"

#include <QtCore/QString>

namespace zel::settings {

// A settings object on the file in the settings files' format (settingsFileFormat), owned to its
// end (SettingsEnd), once what a killed write of the file left beside it is gone
// (removeUnfinishedWrites). The object writes only when asked (writeSettingsFile, saveSettingsFile)
// and at its end, never on its own from the event loop.
//
// An object is used by one thread at a time: where an object of the calling thread was kept for
// the run (its write or end could not land), that object is handed out again, to that thread
// alone. A new object is made in the folder's turn (WritersTurn), since Qt reads the file as it
// makes one. Where Qt holds changes for the file that no write landed (another thread's kept
// object), Qt's constructor would write them through its own wait for the lock, which has no end:
// the lock is then waited for within the bound first, and where it stays, no object is made and
// file_system::FileError is thrown, with the line said by the wait.
[[nodiscard]] EndingSettings openSettingsFile(const QString& path);

} // namespace zel::settings
