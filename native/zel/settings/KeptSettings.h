#pragma once

// Settings objects kept to the end of the run. Qt keeps an object's changes for its file, not for
// the object: after a write that failed or was given up on another writer's lock, the changes stay
// in Qt's record of the file, and Qt would write them on its own, through its own wait for the lock
// that has no end, from the end of the object and from the constructor of any later object on the
// file. A kept object is never deleted, and the door hands it out again for its file, so that its
// changes go only with a write the program asks for.

#include <QtCore/QString>

class QSettings;

namespace zel::settings {

// Keeps the object to the end of the run, and keeps Qt from writing its changes from the event loop
// (stopLaterWritesOf). The first object kept for a file is the one handed out for it from then on.
// Any thread; never throws.
void keepForTheRun(QSettings& settings) noexcept;

// Whether the object is kept to the end of the run. Any thread; never throws.
[[nodiscard]] bool isKeptForTheRun(const QSettings& settings) noexcept;

// Whether this is the first end of a kept object, for a line said once. Any thread; never throws.
[[nodiscard]] bool isFirstEndOfKept(const QSettings& settings) noexcept;

// The object kept for the settings file, by its absolute path as QSettings::fileName gives it; none
// where no write of the file failed or was given up in this run, or the object is gone (a test's).
[[nodiscard]] QSettings* keptSettingsOf(const QString& file) noexcept;

} // namespace zel::settings
