#pragma once

// The lock files QSettings takes beside a settings file ("<file>.lock", and "<file>.lock.rmlock"
// while a writer removes a stale one) as a killed writer or remover leaves them. Qt takes an empty
// lock for a live writer's until it is 30 seconds old, and removes a stale lock only after opening
// it for writing, which a lock of another user refuses (a program once run through sudo and killed
// while it wrote): every write of the settings, and with it the thread that asked for it, would
// wait that long or for ever.

#include <QtCore/QString>

namespace zel::settings {

// Removes each lock file of the settings whose writer is gone, empty or filled, whoever owns it
// (the folder is the user's): nobody holds it locked (a live writer holds its lock locked from its
// second step until it removes it), and an empty one is open in no process on this machine, a
// filled one names a process of this machine that no longer runs that program. Runs under the
// lock's removal lock, as Qt's own removal does, so that two removers never take a lock made after
// the one they judged. Answers true when the settings' lock stays: a live writer's, one another
// remover is at, or one that cannot be judged (not a regular file, not readable, a writer of
// another machine). One look at each name where no lock is left. Never throws.
[[nodiscard]] bool removeDeadWritersLocks(const QString& settingsPath) noexcept;

} // namespace zel::settings
