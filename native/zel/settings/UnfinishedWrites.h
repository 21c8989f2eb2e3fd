#pragma once

#include "zel/settings/LockFile.h"

#include <QtCore/QString>

#include <functional>
#include <string>

namespace zel::settings {

// Work done under the lock that QSettings takes for its writes of a settings file, so that no
// writer replaces the file meanwhile: in the folder's turn (WritersTurn, within the bound of
// processLockWait), what dead writers left in the way of the lock goes (judgeSettingsLock), the
// lock is taken at once or not at all (LockFile), and the work runs while it is held. Answers how
// the lock was taken: the work ran only where Taken; Held also where the turn was not had. Throws
// what the work throws.
LockFile::Taking underSettingsLock(const QString& settingsPath, const std::function<void()>& work);

// Removes what QSettings leaves beside the settings file when a process is killed while it writes
// it: the full new copy it had not yet renamed over the file (the file's name, "." and six letters),
// and its lock files (".lock", ".lock.rmlock") of a writer that is gone (judgeSettingsLock),
// so that no write of the settings waits for a dead writer's lock. Runs under the settings' own
// lock (underSettingsLock), so that no writer is between filling its new copy and renaming it; when another holds that
// lock, nothing is removed, and where mayHoldUnfinishedWrites says nothing is left, the lock is not
// taken.
// Nothing else in the folder is touched. Both programs run it before they first write a settings
// file of theirs. Never throws.
void removeUnfinishedWrites(const QString& settingsPath) noexcept;

// False only when the settings' folder holds nothing named after the settings file with a "."
// appended, so that removeUnfinishedWrites would find nothing to remove; true also when the folder
// cannot be read. One look at the folder, without the settings' lock. Never throws.
[[nodiscard]] bool mayHoldUnfinishedWrites(const QString& settingsPath) noexcept;

// Whether the name, in a folder of settings files (each named "<name>.ini"), is one that a writer keeps
// beside its file only while it writes, and that a killed one leaves: a lock (".lock",
// ".lock.rmlock") or Qt's new copy of the file (its name, "." and six letters). A copy of the folder
// needs none of them.
[[nodiscard]] bool isWritersOwn(const std::string& name);

} // namespace zel::settings
