#pragma once

// The lock files QSettings takes beside a settings file ("<file>.lock", and "<file>.lock.rmlock"
// while a writer removes a stale one) as a killed writer or remover leaves them. Qt takes an empty
// lock for a live writer's until it is 30 seconds old, removes a stale lock only after opening it
// for writing, which a lock of another user refuses (a program once run through sudo and killed
// while it wrote), and blocks for good reading a FIFO in a lock's place: every write of the
// settings, and with it the thread that asked for it, would wait that long or for ever.

#include <QtCore/QString>

#include <string>

namespace zel::settings {

// What is left in the place of a settings file's lock.
struct SettingsLockState {
    enum class Kind {
        Free,
        // A lock of a writer that runs, of one another remover is at, or of another machine.
        Held,
        // Something that is not a regular file, at path: the lock or the removal lock in its way.
        NotAFile,
    };
    Kind kind = Kind::Free;
    std::string path;
};

// Removes each lock file of the settings whose writer is gone, empty or filled, whoever owns it
// (the folder is the user's), and answers what stays. A lock is a dead writer's when nobody holds
// it locked (a live writer holds its lock locked from its second step until it removes it) and,
// empty, it is open in no process on this machine, or, filled, it names a writer that is gone
// (internals::isGone); where the file system takes no flock, by its lines alone. Runs under the lock's removal lock, as
// Qt's own removal does, so that two removers never take a lock made after the one they judged. Opens nothing in a way
// that can block. One look at each name where no lock is left. Never throws.
[[nodiscard]] SettingsLockState judgeSettingsLock(const QString& settingsPath) noexcept;

} // namespace zel::settings
