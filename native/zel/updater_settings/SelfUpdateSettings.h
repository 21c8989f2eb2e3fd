#pragma once

#include "zel/fundamentals/Version.h"

#include <QtCore/QString>

#include <string>

namespace zel::updater_settings {

// "self-update.ini" in the configuration folder, cleaned. Both programs use the same file.
[[nodiscard]] QString selfUpdateSettingsPath(const QString& configDirectory);

// Writes the record of the launcher and of the updater, each with the channel and the version,
// when the settings file does not exist yet, so that the updater's first run knows what is
// installed. An existing file, even an empty one, is left as it is. A write failure is logged (once
// per run, saveSettingsFile), and so is a file that the settings door refuses; the next check
// writes the stub again. Never throws for the file.
void writeStubIfMissing(const QString& settingsPath, const std::string& channel, const fundamentals::Version& version);

// The stub of the running launcher: its configuration folder, the environment's update channel
// and its own version. Throws as environment::launcherConfigDirectory does.
void writeLauncherStubIfMissing();

} // namespace zel::updater_settings
