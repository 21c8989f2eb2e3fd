#pragma once

// The lock files QSettings takes beside a settings file ("<file>.lock", and "<file>.lock.rmlock"
// while a writer removes a stale one) as a writer killed before it filled them leaves them. Qt
// takes such an empty lock for a live writer's until it is 30 seconds old, so every write of the
// settings, and with it the thread that asked for it, would wait that long.

#include <QtCore/QString>

namespace zel::settings {

// Removes each lock file of the settings that is empty and belongs to no live writer: no process
// on this machine holds it open or locked (a live writer holds its lock open and locked from the
// moment it makes it until it removes it). Filled locks stay: Qt removes a dead writer's itself,
// since it names the writer. Runs under the lock's removal lock, as Qt's own removal does, so that
// two removers never take a lock made after the one they judged. One look at each name where no
// lock is left. Never throws.
void removeDeadWritersLocks(const QString& settingsPath) noexcept;

} // namespace zel::settings
