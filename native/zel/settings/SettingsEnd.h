#pragma once

// The end of a settings object that a program keeps open. A settings object writes what it holds
// unwritten when it ends, through Qt's own wait for the settings' lock, which has no end: after a
// write given up on a live writer's lock (waitForSettingsLock), the end of the object would wait
// for that writer as long as it keeps the lock.

#include <memory>

class QSettings;

namespace zel::settings {

struct LockWait;

// Deletes the object once no writer keeps its lock, waiting for that within the wait's bound
// (processLockWait where none is given); where a writer still keeps it, keeps the object for the
// rest of the process instead, never to write again, with a line naming the file. Never throws.
struct SettingsEnd {
    const LockWait* wait = nullptr;

    void operator()(QSettings* settings) const noexcept;
};

// A settings object owned to its end.
using EndingSettings = std::unique_ptr<QSettings, SettingsEnd>;

// Keeps Qt from writing the object's changes on its own later on (a settings object writes them
// from the event loop after a change), for a file whose lock a writer keeps. Any thread.
void stopLaterWritesOf(QSettings& settings) noexcept;

} // namespace zel::settings
