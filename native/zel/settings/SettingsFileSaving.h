#pragma once

// Writing a settings object's changes to its file and saying when they could not be written: a
// settings object keeps its values in memory and only notes a failed write in its status, so a
// read-only, full or missing folder would otherwise lose them without a word.

#include "zel/file_system/LockWait.h"

#include <QtCore/QSettings>

namespace zel::settings {

// Writes the object's changes to its file now, counted written only once the file holds them whole
// (writeSettingsFile). When the file cannot be written, logs an error naming the file and the
// system's reason, once per file and process however often it fails (a write given up on another
// writer's lock is said by the wait, naming the lock), and answers false; the file
// stays as it was. The values stay in the object for the rest of the run and go with its next write
// or end that succeeds (SettingsEnd).
bool saveSettingsFile(QSettings& settings);

using file_system::LockWait;

// The same with the wait given.
bool saveSettingsFile(QSettings& settings, const LockWait& wait);

} // namespace zel::settings
