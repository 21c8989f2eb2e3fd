#pragma once

#include <QtCore/QString>

namespace zel::settings {

// Removes what QSettings leaves beside the settings file when a process is killed while it writes
// it: the full new copy it had not yet renamed over the file (the file's name, "." and six letters),
// and its lock files (".lock", ".lock.rmlock") of a writer that is gone (judgeSettingsLock),
// so that no write of the settings waits for a dead writer's lock. Runs under the settings' own
// lock, so that no writer is between filling its new copy and renaming it; when another holds that
// lock, nothing is removed, and where mayHoldUnfinishedWrites says nothing is left, the lock is not
// taken.
// Nothing else in the folder is touched. Both programs run it before they first write a settings
// file of theirs. Never throws.
void removeUnfinishedWrites(const QString& settingsPath) noexcept;

// False only when the settings' folder holds nothing named after the settings file with a "."
// appended, so that removeUnfinishedWrites would find nothing to remove; true also when the folder
// cannot be read. One look at the folder, without the settings' lock. Never throws.
[[nodiscard]] bool mayHoldUnfinishedWrites(const QString& settingsPath) noexcept;

} // namespace zel::settings
