#pragma once

// Starting a game executable of the installation as a process of its own.

#include "zel/configuration/ExecutableLocation.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QStringList>

#include <string>

namespace zel::game_handling {

// Starts the executable detached, in its own folder (the game folder joined with the
// executable's folder; "." stands for an empty game folder), with the arguments as they are.
// The process id, or nothing when it could not be started ("Failed to launch game!" logged).
// Throws PathError when the folder or program path cannot be formed. Main thread.
[[nodiscard]] fundamentals::Optional<qint64> launchGame(const std::string& gameDirectory,
    const configuration::ExecutableLocation& executable, const QStringList& arguments);

// The arguments as the launch log line shows them: a credential argument ("-AUTH_PASSWORD...",
// "-AUTH_REFRESHTOKEN...") keeps its flag and has its value after the first "=" shortened.
[[nodiscard]] QStringList loggableLaunchArguments(const QStringList& arguments);

} // namespace zel::game_handling
