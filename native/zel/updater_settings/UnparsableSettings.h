#pragma once

#include <QtCore/QString>

namespace zel::updater_settings {

// Where a settings file that QSettings cannot parse is kept: the file's name and ".damaged".
[[nodiscard]] QString damagedCopyPath(const QString& settingsPath);

// Moves the settings file to damagedCopyPath, over an earlier such copy, when QSettings cannot
// parse it, so that the run starts from empty records instead of from what a damaged file seems to
// say. A QSettings object keeps the first error it met, so a run that opened such a file would see
// every write of it fail, even one that landed. Runs under the settings' own lock; when another
// holds it, nothing is moved. Returns whether the file was moved. Never throws.
bool setAsideIfUnparsable(const QString& settingsPath) noexcept;

} // namespace zel::updater_settings
