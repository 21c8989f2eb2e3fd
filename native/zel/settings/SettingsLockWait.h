#pragma once

// How long a write of a settings file waits for another writer's lock. Qt's own writer waits
// without end for a writer that keeps its lock, and for a stale lock it cannot remove; the thread
// that writes (the launcher's main thread among them, whose window would freeze) must not.

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <QtCore/QString>

#include <chrono>
#include <functional>

class QSettings;

namespace zel::settings {

struct LockWait {
    // A write holds the lock for one read, one new copy synced to the disk and one rename:
    // milliseconds, a second or two on a disk busy syncing. A writer that keeps it longer is hung or
    // stopped; the wait blocks the writing thread, so a few seconds.
    std::chrono::milliseconds bound{std::chrono::seconds(5)};
    // How often the lock is judged again meanwhile.
    std::chrono::milliseconds poll{100};
    const fundamentals::SteadyClock* clock = &fundamentals::processSteadyClock();
    // Sleeps until the point of the clock; where empty, the thread sleeps on the system's steady
    // clock, which the process clock reads.
    std::function<void(fundamentals::SteadyClock::time_point)> sleepUntil;
    // A test's step between the judgement that the lock is free and the write.
    std::function<void()> beforeWrite;
};

// Sleeps on the wait until the point of its clock (its sleepUntil, else the system's steady clock).
void waitUntil(const LockWait& wait, fundamentals::SteadyClock::time_point point);

// How a wait for an exclusive flock ended.
enum class FlockWait {
    Taken,
    // Another kept it past the deadline.
    Held,
    // Refused for another reason (errno tells): a file system that takes no such lock, say.
    Refused,
};

// Takes an exclusive flock on the descriptor, trying again every poll on the wait's clock while
// another holds it, until the deadline. Never throws.
[[nodiscard]] FlockWait lockExclusivelyWithin(int descriptor, const LockWait& wait,
    fundamentals::SteadyClock::time_point deadline, std::chrono::milliseconds poll) noexcept;

// Environment variable: the bound in whole seconds, 0 to 3600, in place of the built-in one (tests
// of the programs give 0, which gives a live writer's lock up at once).
inline constexpr const char* lockWaitVariable = "ZEL_SETTINGS_LOCK_WAIT_SECONDS";

// The wait the programs' writes take: the built-in bound, or the variable's, read once per process.
[[nodiscard]] const LockWait& processLockWait();

// Removes the locks of the settings whose writers are gone (judgeSettingsLock), and waits while a
// lock stays, judging it again every poll: true once none stays. False once the bound has passed
// on the wait's clock, with a warning that names the lock, or at once, with a warning that names
// it, where something that is not a regular file is in the lock's place: the write is then given
// up. Never throws.
[[nodiscard]] bool waitForSettingsLock(const QString& settingsPath, const LockWait& wait) noexcept;

// Whether the last wait of this process for the settings' lock gave up, so that the changes of
// that write are still unwritten and the lock was kept; a wait that ends with the lock free counts
// for the file anew. Any thread.
[[nodiscard]] bool lastLockWaitGaveUp(const QString& settingsPath) noexcept;

// Notes that a write of the settings was given up on another writer's lock or turn, as a wait that
// gives up does (lastLockWaitGaveUp). Any thread; never throws.
void noteLockWaitGaveUp(const QString& settingsPath) noexcept;

// Keeps Qt from writing the object's changes on its own later on (a settings object writes them
// from the event loop after a change), for a file whose lock a writer keeps. Any thread.
void stopLaterWritesOf(QSettings& settings) noexcept;

} // namespace zel::settings
