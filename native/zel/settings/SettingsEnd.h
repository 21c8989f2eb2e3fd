#pragma once

// The end of a settings object that a program keeps open. Qt writes what an object holds
// unwritten when it ends, through its own wait for the settings' lock, which has no end: beside a
// live writer's lock the end would wait for that writer as long as it keeps the lock.

#include "zel/file_system/LockWait.h"

#include <memory>

class QSettings;

namespace zel::settings {

// The one way an object ends, on the thread that uses it. In its folder's turn (WritersTurn), it
// writes what it holds that its file lacks (saveSettingsFile), within the wait's bound
// (processLockWait where none is given; one look where the last wait for the lock or the turn gave
// up); an object whose file holds its values needs the lock only judged free, since Qt counts a
// value set again to what it was as a change. Ended so, it is deleted, or, kept already, stays.
// Otherwise it is kept for the run, handed again only to its thread (openSettingsFile), and a line
// says once per file and run that it is left open with what it holds. Never throws.
struct SettingsEnd {
    const file_system::LockWait* wait = nullptr;

    void operator()(QSettings* settings) const noexcept;
};

// A settings object owned to its end.
using EndingSettings = std::unique_ptr<QSettings, SettingsEnd>;

} // namespace zel::settings
