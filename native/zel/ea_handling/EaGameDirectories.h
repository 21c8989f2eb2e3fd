#pragma once

// "EaAppDetection.ini": the game folders that launchers started from an EA app installation
// recorded, one per game, for the detection to check later. The file is in the settings files'
// format (UTF-8, Qt's INI syntax), and each change is written at once through their checked write; a
// write that fails is said once per run and the launcher goes on without it.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/file_system/Path.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/settings/SettingsEnd.h"

#include <QtCore/QString>

#include <map>

class QSettings;

namespace zel::ea_handling {

// Opens the file in the configuration folder and, for a launcher of the EA app, records the
// folder it runs from under the game when it differs from the recorded one (an unusable recorded
// text counts as different). Other platforms leave the file as it is. Main thread, while the
// game handler is built. Where the settings door refuses the file, no object, with a line.
[[nodiscard]] settings::EndingSettings storeGameDirectory(const file_system::Path& gameDirectory,
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& gameId, const QString& configFolder);

// The recorded folder of every game, by game. Throws PathError for a text that is no path.
[[nodiscard]] std::map<environment::ZelGameId, file_system::Path> storedGameDirectories(QSettings& settings);

// Forgets the recorded folder of the game.
void removeGameDirectory(QSettings& settings, const environment::ZelGameId& gameId);

} // namespace zel::ea_handling
