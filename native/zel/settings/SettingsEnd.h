#pragma once

// The end of a settings object that a program keeps open. A settings object writes what it holds
// unwritten when it ends, through Qt's own wait for the settings' lock, which has no end: after a
// write given up on a live writer's lock (waitForSettingsLock), the end of the object would wait
// for that writer as long as it keeps the lock.

#include <memory>

class QSettings;

namespace zel::settings {

struct LockWait;

// Deletes the object at once where no lock stays (judgeSettingsLock) or where the object holds
// nothing its file lacks: Qt then writes nothing and takes no lock. Where the last write of its file
// was given up on a lock that a writer still keeps, keeps the object for the rest of the process
// at once, never to write again, with a line naming the file. Otherwise waits for the lock within
// the wait's bound (processLockWait where none is given), then deletes or keeps the object the same
// way. Never throws.
struct SettingsEnd {
    const LockWait* wait = nullptr;

    void operator()(QSettings* settings) const noexcept;
};

// A settings object owned to its end.
using EndingSettings = std::unique_ptr<QSettings, SettingsEnd>;

} // namespace zel::settings
