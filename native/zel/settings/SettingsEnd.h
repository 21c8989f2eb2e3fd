#pragma once

// The end of a settings object that a program keeps open. A settings object writes what it holds
// unwritten when it ends, through Qt's own wait for the settings' lock, which has no end: beside a
// live writer's lock (waitForSettingsLock), the end of the object would wait for that writer as long
// as it keeps the lock.

#include <memory>

class QSettings;

namespace zel::settings {

struct LockWait;

// The end of an object. An object kept to the end of the run (KeptSettings.h) stays, as it is. One
// that holds values its file lacks writes them (saveSettingsFile, within the wait's bound;
// processLockWait where none is given) and is deleted once they are written; where the last write
// of its file was given up on a lock that a writer still keeps, it is kept at once, with a line
// naming the file, and a failed write keeps it too. One whose file holds its values (or whose file
// cannot be read) is deleted in its folder's turn while no lock stays (Qt may still write
// values set again to what they were), and kept at once otherwise. Never throws.
struct SettingsEnd {
    const LockWait* wait = nullptr;

    void operator()(QSettings* settings) const noexcept;
};

// A settings object owned to its end.
using EndingSettings = std::unique_ptr<QSettings, SettingsEnd>;

} // namespace zel::settings
