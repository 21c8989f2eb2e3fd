#pragma once

// The Epic launcher's list of installed applications, "LauncherInstalled.dat" in the common
// application data folder.

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"

#include <string>
#include <vector>

namespace zel::epic_handling {

struct ManifestEntry {
    std::string appName;
    file_system::Path installLocation;
};

// The machine-wide program data folder (common application data); empty, with an error line,
// when the system has none.
[[nodiscard]] fundamentals::Optional<file_system::Path> programDataPath();

// The installed list below the program data folder; always engaged.
[[nodiscard]] fundamentals::Optional<file_system::Path> manifestPath(const file_system::Path& programData);

// manifestPath of programDataPath, empty without a program data folder.
[[nodiscard]] fundamentals::Optional<file_system::Path> defaultManifestPath();

// The usable entries in the list's order; an entry without a text "AppName" or a valid
// "InstallLocation" is skipped with a debug line. Throws TracedError for a missing file or one
// that is not a JSON object, JsonError without an "InstallationList" array or for an element of
// it that is not an object.
[[nodiscard]] std::vector<ManifestEntry> readManifest(const file_system::Path& manifest);

} // namespace zel::epic_handling
