#pragma once

// What this process knows of each settings file, one record per file: the objects kept for the
// run and the thread each is handed to, whether Qt holds changes for the file that no write
// landed, whether the last wait for its lock or its folder's turn gave up, and which lines were
// said. And the folder's turn, which the threads of the process queue for in order.

#include "zel/file_system/LockWait.h"
#include "zel/fundamentals/clocks/SimpleClock.h"

#include <QtCore/QString>

class QSettings;

namespace zel::settings::internals {

struct FolderTurn;

// The turn of this system's writers and readers of the settings files in one folder. Qt's own
// writer takes a settings file's lock with a wait that has no end; a writer that judged the lock
// free (waitForSettingsLock) would meet, in that wait, any writer that took the lock after the
// judgement. And Qt reads a file without its lock, noting the file's size and time after the read:
// a file renamed over it meanwhile is then taken for the one read, and its next write drops what
// that file added. Every step of ours that lets Qt look at a file (a write, a new object, the end
// of one, a clean-up under the settings' lock) is made in the turn.
//
// The threads of the process queue for the turn in order, without a bound of their own (each
// keeps it for one bounded step), and the first holds the folder's flock for them all, so that
// only other processes are other writers; a thread that holds the turn has it again at once.
class WritersTurn {
public:
    // Takes the turn for the settings file: an exclusive flock on its folder, polled on the wait's
    // clock until the step's deadline, the wait's bound from now, or now itself where the last wait
    // for the turn or for the file's lock gave up. A folder whose file system takes no such lock,
    // or that cannot be opened, gives the turn at once. Never throws.
    WritersTurn(const QString& settingsPath, const file_system::LockWait& wait) noexcept;
    WritersTurn(const WritersTurn&) = delete;
    WritersTurn& operator=(const WritersTurn&) = delete;
    // Gives the turn back to the next thread in the queue.
    ~WritersTurn();

    // False where another process kept the turn past the deadline.
    [[nodiscard]] bool had() const noexcept { return m_had; }
    // Whether a read made without the turn is still to be said: true once per folder until a turn
    // is had.
    [[nodiscard]] bool isFirstReadWithoutIt() const noexcept;
    // The wait left to the step: its bound ends at the step's deadline.
    [[nodiscard]] file_system::LockWait rest() const;

private:
    FolderTurn* m_turn = nullptr;
    const file_system::LockWait& m_wait;
    fundamentals::SteadyClock::time_point m_deadline;
    bool m_had = false;
};

// Whether the last wait for the file's lock gave up, so that the next one looks once.
[[nodiscard]] bool lockGivenUp(const QString& settingsPath) noexcept;
void noteLockWait(const QString& settingsPath, bool gaveUp) noexcept;

// Whether the line of a give-up on the file is still to be said: true once until a write lands.
[[nodiscard]] bool isFirstGiveUpLine(const QString& settingsPath) noexcept;
// Whether the line of a failed write is still to be said: true once per run.
[[nodiscard]] bool isFirstFailureLine(const QString& settingsPath) noexcept;
// Whether the line of an object left open is still to be said: true once per run.
[[nodiscard]] bool isFirstKeptLine(const QString& settingsPath) noexcept;

// A write of the file landed: Qt holds no change for it any more, and its lock and turn were had.
void noteWritten(const QString& settingsPath) noexcept;
// Whether Qt holds changes for the file that no write landed (a write failed or gave up since).
[[nodiscard]] bool holdsUnwritten(const QString& settingsPath) noexcept;

// Keeps the object to the end of the run, for the calling thread: the door hands it to that
// thread again, and to no other. Qt holds its changes as unwritten. Never throws.
void keepForThisThread(QSettings& settings) noexcept;
// Whether the object is kept to the end of the run.
[[nodiscard]] bool isKept(const QSettings& settings) noexcept;
// The object kept for the calling thread on the file (by its absolute path); none where there is none.
[[nodiscard]] QSettings* keptForThisThread(const QString& settingsPath) noexcept;

} // namespace zel::settings::internals
