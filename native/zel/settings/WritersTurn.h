#pragma once

// The turn of this system's writers and readers of the settings files in one folder. Qt's own writer
// takes a settings file's lock with a wait that has no end and sleeps that double up to 6.4 s; a
// writer that judged the lock free (waitForSettingsLock) would meet, in that wait, any writer that
// took the lock after the judgement. And Qt reads a file without its lock, noting the file's size
// and time after the read: a file renamed over it meanwhile is then taken for the one read, and its
// next write drops what that file added. Every write of the programs takes the folder's turn first
// and keeps it to the end of the write, and every read of Qt's (a new object, the end of one) is
// made in the turn, so that no two of them are ever between a look at the file and a rename.

#include "zel/file_system/FileDescriptors.h"
#include "zel/fundamentals/clocks/SimpleClock.h"

#include <QtCore/QString>

namespace zel::settings {

struct LockWait;

class WritersTurn {
public:
    // Takes the turn of the settings file's folder: an exclusive flock on the folder, polled on the
    // wait's clock until the deadline. A folder whose file system takes no such lock (some network
    // file systems) gives the turn at once, as the writes of earlier builds were. Never throws.
    WritersTurn(
        const QString& settingsPath, const LockWait& wait, fundamentals::SteadyClock::time_point deadline) noexcept;
    WritersTurn(const WritersTurn&) = delete;
    WritersTurn& operator=(const WritersTurn&) = delete;
    // Gives the turn back.
    ~WritersTurn() = default;

    // False where another writer kept the turn past the deadline.
    [[nodiscard]] bool had() const noexcept { return m_had; }

private:
    file_system::Descriptor m_folder;
    bool m_had = false;
};

// Says that a write of the settings is given up on a turn kept past the wait's bound, and notes
// it as a wait given up (lastLockWaitGaveUp). Never throws.
void sayTurnKept(const QString& settingsPath, const LockWait& wait) noexcept;

} // namespace zel::settings
