#pragma once

// The run that the updater starts after it moved the files of an update: the new launcher takes
// over the settings of the version it replaces, then ends.

#include "zel/file_system/Path.h"

namespace zel::launcher {

// 0 when the migration succeeded or had nothing to do; -2 without a version to migrate from, or
// after a failure. Builds and destroys its own core application object. Main thread.
[[nodiscard]] int migrateData(int& argc, char** argv);

namespace internals {

// After a failed migration: "launcher.ini" of the configuration folder goes back to the copy in
// the migration's backup (or goes, when the backup has none) and the backup is removed. The
// folder's other files (the update records, the environment settings) stay. Never throws.
void resetMigratedSettings(const file_system::Path& configurationFolder) noexcept;

} // namespace internals

} // namespace zel::launcher
