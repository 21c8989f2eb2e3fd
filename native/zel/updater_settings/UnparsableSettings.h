#pragma once

#include <QtCore/QString>

namespace zel::updater_settings {

// Where a settings file that Qt's INI format cannot parse is kept: the file's name and ".damaged".
[[nodiscard]] QString damagedCopyPath(const QString& settingsPath);

// Moves the settings file to damagedCopyPath, over an earlier such copy, when Qt's INI format finds
// a format error in it (isWellFormedSettingsText), so that the run starts from empty records
// instead of from what a damaged file seems to say. Runs under the settings' own lock; when another
// holds it, nothing is moved. Returns whether the file was moved. Never throws.
[[nodiscard]] bool setAsideIfUnparsable(const QString& settingsPath) noexcept;

} // namespace zel::updater_settings
