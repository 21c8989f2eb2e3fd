#pragma once

// The end of a settings object that a program keeps open. Qt writes what an object holds
// unwritten when it ends, through its own wait for the settings' lock, which has no end: beside a
// live writer's lock the end would wait for that writer as long as it keeps the lock.

#include "zel/file_system/LockWait.h"

#include <memory>

class QSettings;

namespace zel::settings {

// The one way an object ends, on the thread that uses it, and gives the door's hand-out of it back.
// In its folder's turn (WritersTurn), it writes what was set on it and never asked for, where its
// file lacks it (saveSettingsFile), within the step's deadline (the bound of processLockWait where
// no wait is given; one look where the last wait for the lock or the turn gave up). Qt holds the
// changes of every object of the file for each and writes them together: an object with no change
// of its own (internals::holdsOwnChanges) writes nothing, and one that writes its own writes with
// them what a refused write of another object left. Where a write the program asked for it was
// refused and none of the file landed since, it writes only where a value was set on it since the
// refusal (internals::isSetSinceRefusal), and the refused changes with it; with none set since, it
// writes nothing, and that write lands only with a later write of the file. An object whose file
// holds its values is deleted where the lock is judged free (Qt counts a value set again to what it
// was as a change, which its end would write), or, kept already, stays. Otherwise an object of the
// door's is kept for the run, handed again only to its thread (openSettingsFile), and a line says
// once per file and run that it is left open with what it holds, and why; another is left as it is.
// Never throws.
struct SettingsEnd {
    const file_system::LockWait* wait = nullptr;

    void operator()(QSettings* settings) const noexcept;
};

// A settings object owned to its end.
using EndingSettings = std::unique_ptr<QSettings, SettingsEnd>;

} // namespace zel::settings
