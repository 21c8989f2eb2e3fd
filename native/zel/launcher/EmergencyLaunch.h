#pragma once

// When the launcher cannot run normally, the player still gets the game: the installation's
// fallback edition is started directly, then a crash report is sent.

#include "zel/configuration/LauncherConfiguration.h"
#include "zel/crash_handling/CrashHandler.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::launcher {

// Uses only the argument copies (and the application object when one exists), so it works before
// the application is built and when building it failed. Runs on the crashing thread or the main
// thread; never ends the process itself.
void emergencyLaunch(int& argc, char** argv, crash_handling::CrashHandler::CrashType type, std::string failureReason,
    fundamentals::Optional<std::string> stackTrace);

// Empty, with a warning, when the configuration cannot be read.
[[nodiscard]] fundamentals::Optional<configuration::LauncherConfiguration> tryReadLauncherConfiguration(
    const std::string& gameDirectory);

// The crash callback: the emergency launch with the argument copies, which must outlive the
// installed crash handling.
[[nodiscard]] crash_handling::CrashHandler::Callback makeEmergencyLaunchFunction(int& argc, char** argv);

} // namespace zel::launcher
