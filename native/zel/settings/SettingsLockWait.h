#pragma once

// How long a step of a settings file waits for another writer's lock. Qt's own writer waits
// without end for a writer that keeps its lock, and for a stale lock it cannot remove; the thread
// that writes (the launcher's main thread among them, whose window would freeze) must not.

#include "zel/file_system/LockWait.h"

#include <QtCore/QString>

namespace zel::settings {

using file_system::LockWait;

// Environment variable: the bound in whole seconds, 0 to 3600, in place of the built-in one (tests
// of the programs give 0, which gives a live writer's lock up at once).
inline constexpr const char* lockWaitVariable = "ZEL_SETTINGS_LOCK_WAIT_SECONDS";

// The wait the programs' steps take: the built-in bound, or the variable's, read once per process.
[[nodiscard]] const LockWait& processLockWait();

// Removes the locks of the settings whose writers are gone (judgeSettingsLock), and waits while a
// lock stays, judging it again every poll: true once none stays. False once the step's deadline has
// passed on the wait's clock, or at once where something that is not a regular file is in the lock's
// place; where the last wait for this lock in the run gave up, one look decides, until a look finds
// it free. A give-up is said once, with a warning that names the lock and the wait's bound, until a
// later write lands. Never throws.
[[nodiscard]] bool waitForSettingsLock(
    const QString& settingsPath, const LockWait& wait, fundamentals::SteadyClock::time_point deadline) noexcept;

} // namespace zel::settings
