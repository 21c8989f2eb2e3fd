#pragma once

// Starting one of the installation's executables directly, detached, in its own folder. This is
// the plain start that the emergency launch needs and the initial-game launch builds on.

#include "zel/configuration/LauncherConfiguration.h"
#include "zel/file_system/Path.h"

#include <QtCore/QStringList>

namespace zel::launcher {

// The executable of the description under the game folder; throws std::out_of_range when the
// configuration has no such executable, PathError for a path that cannot be formed.
[[nodiscard]] file_system::Path executablePath(const configuration::LauncherConfiguration& configuration,
    const file_system::Path& gameFolder, const configuration::ExecutableDescription& description);

// Starts the program detached with its folder as working folder. False, with "Failed to launch
// game!" logged, when it could not be started. Main thread.
bool startGameDetached(const file_system::Path& executable, const QStringList& arguments);

} // namespace zel::launcher
