#pragma once

// The turn of this system's writers and readers of the settings files in one folder, and the one
// deadline of a step on them.
//
// Qt's own writer takes a settings file's lock with a wait that has no end; a writer that judged
// the lock free (waitForSettingsLock) would meet, in that wait, any writer that took the lock after
// the judgement. And Qt reads a file without its lock, noting the file's size and time after the
// read: a file renamed over it meanwhile is then taken for the one read, and its next write drops
// what that file added. Every step of ours that lets Qt look at a file (a write, a new object, the
// end of one, a read anew, a clean-up under the settings' lock) is made in the turn.

#include "zel/file_system/LockWait.h"
#include "zel/fundamentals/clocks/SimpleClock.h"

#include <QtCore/QString>

#include <chrono>
#include <string>
#include <string_view>

namespace zel::settings::internals {

struct FolderTurn;

// A step's turn. The threads of the process queue for a folder's turn in order, and the one served
// takes the folder's lock between processes (file_system::FolderLock) of its own, so that only other processes are
// other writers; a thread that holds the turn has it again at once. A thread queued behind another waits for that
// thread's own work without end, and for what that thread waits on (another process's turn or lock) only until its own
// step's deadline.
//
// The step's deadline is set by the calling thread's outermost turn: the wait's bound from now, or
// now itself where the last wait for the file's lock or its folder's turn gave up. A turn taken
// inside it (a write within an object's end, the door's clean-up) keeps that deadline, so that
// turn and lock together wait at most the bound.
class WritersTurn {
public:
    // Takes the turn for the settings file, polled on the wait's clock until the step's deadline.
    // A folder whose file system takes no such lock, or that cannot be opened, gives the turn at
    // once. Never throws.
    WritersTurn(const QString& settingsPath, const file_system::LockWait& wait) noexcept;
    WritersTurn(const WritersTurn&) = delete;
    WritersTurn& operator=(const WritersTurn&) = delete;
    // Gives the turn back to the next thread in the queue.
    ~WritersTurn();

    // False where another process kept the turn past the deadline, or the thread this one queued
    // behind waited on one past it.
    [[nodiscard]] bool had() const noexcept { return m_had; }
    // Where the turn was not had because the thread ahead waited for another writer's lock of a file
    // (waitForSettingsLock), that lock; empty otherwise.
    [[nodiscard]] const std::string& lockWaitedAhead() const noexcept { return m_lockWaitedAhead; }
    // Whether a read made without the turn is still to be said: true once per folder until a turn
    // is had.
    [[nodiscard]] bool isFirstReadWithoutIt() const noexcept;
    // The end of the step the turn is taken for.
    [[nodiscard]] fundamentals::SteadyClock::time_point deadline() const noexcept { return m_deadline; }

private:
    FolderTurn* m_turn = nullptr;
    bool m_holding = false;
    bool m_inStep = false;
    fundamentals::SteadyClock::time_point m_deadline;
    bool m_had = false;
    std::string m_lockWaitedAhead;
};

// Why a step on the file did not have its folder's turn within the bound, for its line: the lock that
// a step ahead of it waits for, or another writer of the folder, which "kept" what is given.
[[nodiscard]] std::string whyTurnNotHad(
    const WritersTurn& turn, const QString& settingsPath, std::chrono::milliseconds bound, std::string_view keptWhat);

// While it lives, the calling thread's turn on the file's folder waits for another writer's lock of
// the file, at the path given: the threads queued behind it give up at their own deadlines, naming it.
class WaitingForAnother {
public:
    WaitingForAnother(const QString& settingsPath, const std::string& lock) noexcept;
    WaitingForAnother(const WaitingForAnother&) = delete;
    WaitingForAnother& operator=(const WaitingForAnother&) = delete;
    ~WaitingForAnother();

private:
    FolderTurn* m_turn = nullptr;
};

} // namespace zel::settings::internals
