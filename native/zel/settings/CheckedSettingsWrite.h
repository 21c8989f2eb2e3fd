#pragma once

// A settings object's write that counts only once its file is known to hold it. Qt's own INI writer
// does not see every failed write: when a full disk refuses the last bytes of its new copy, Qt 5.15
// still renames the short (often empty) copy over the file and its status stays NoError.

#include "zel/file_system/LockWait.h"

class QSettings;

namespace zel::settings {

using file_system::LockWait;

// Writes the object's changes to its file in the checked format (settingsFileFormat), which lets Qt
// rename its new copy over the file only once the copy holds the whole text on the disk, and
// answers true once the file is replaced and its folder flushed; the file is read anew on the way,
// as QSettings::sync reads it. Otherwise the file is as it was (or still missing) and the answer is
// false; the changes stay pending in Qt's record of the file, and the object is kept for the run,
// for the calling thread (SettingsEnd), so that they go with a later write of the file that lands
// (while the refusal stands, its own end writes them only with a value set on it since). Needs no
// second name of the file, so it works where the file system refuses hard links. The folder's
// writers' turn (WritersTurn) and a lock of a writer that still runs are waited for only within the
// bound of processLockWait, together (one look where the last wait gave up); after it the answer is
// false, with the warning that names the lock or the folder, said once until a write lands. Logs
// nothing else; never throws. The object's groups may be open: the whole file is written.
[[nodiscard]] bool writeSettingsFile(QSettings& settings) noexcept;

// The same with the wait given (a clock of the test's).
[[nodiscard]] bool writeSettingsFile(QSettings& settings, const LockWait& wait) noexcept;

// Reads the object's file anew where it changed on the disk, as QSettings::sync reads it, in the
// folder's turn (one look where the last wait gave up) and never waiting for the lock: where Qt
// holds changes for the file that no write landed, or one look finds the lock not free (a sync
// writes changes the object holds through Qt's own wait for the lock, which has no end), the
// object keeps what it holds. Never throws.
void rereadSettingsFile(QSettings& settings) noexcept;

} // namespace zel::settings
