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
// makes one. Qt keeps a file's unwritten changes for the file, not for the object, and its
// constructor writes them through its own wait for the lock, which has no end: where Qt may hold
// changes for the file (internals::mayHoldChanges: an object the door handed out is in use, or a
// write did not land since the last that did), the lock is waited for within the step's bound
// first, and where it stays, no object is made and file_system::FileError is thrown, with the line
// said by the wait. A new object made so writes what Qt held for the file.
[[nodiscard]] EndingSettings openSettingsFile(const QString& path);

} // namespace zel::settings
