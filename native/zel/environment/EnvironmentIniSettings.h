#pragma once

// "environment.ini" in the launcher's configuration folder: whether background updates run, and
// the update channel.

#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QSettings>

#include <mutex>
#include <string>

namespace zel::environment {

struct EnvironmentIniSettings {
    // Reads the file at the path when it exists; a missing file leaves updates enabled. The
    // channel is the given one, else "master". Keeps the file open in INI format with UTF-8 text
    // for the object's life; never writes it.
    EnvironmentIniSettings(std::string iniPath, const fundamentals::Optional<std::string>& overrideChannel);

    EnvironmentIniSettings(const EnvironmentIniSettings&) = delete;
    EnvironmentIniSettings& operator=(const EnvironmentIniSettings&) = delete;

    // For callers that change the settings; the readers here do not take it.
    std::mutex mutex;
    std::string path;
    bool updatesEnabled = true;
    std::string updateChannel;
    QSettings settings;
};

// The process-wide settings, read on the first call from the configuration folder, with the
// update channel of the environment overrides. Throws as launcherConfigDirectory does; the next
// call then tries again.
[[nodiscard]] EnvironmentIniSettings& environmentIniSettings();

} // namespace zel::environment
