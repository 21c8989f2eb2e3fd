#pragma once

// The starts that change the privilege level of the new process, and the start of shortcuts.
// Everything runs on the caller's thread and hands back the started child's handle.

#include "zel/process_launching/Argument.h"

#include "platform/elevation/ChildProcess.h"

#include <string>
#include <vector>

namespace platform::elevation {
class ElevationBackend;
}

namespace zel::file_system {
class Path;
}

namespace zel::process_launching {

// The layer tested by needsElevation.
inline constexpr const char* runAsAdministratorLayer = "RUNASADMIN";

// Whether the compatibility layers kept for the program (machine-wide first, then the user's)
// name the layer. An unreadable registry counts as no layer.
[[nodiscard]] bool hasCompatibilityLayer(const std::string& path, const std::string& layer) noexcept;

// Starts the program without elevation from an elevated process: as the user who started this
// process, or, for the system account, as the user at the console. Throws ProcessError
// "Failed to launch process <path>.".
platform::elevation::ChildProcess deelevatedLaunch(platform::elevation::ElevationBackend& backend,
    const file_system::Path& path, const std::vector<Argument>& arguments, const std::string& initialDirectory);

// Starts the program as the user who started this elevated process. Throws ProcessError.
platform::elevation::ChildProcess launchWithShellToken(platform::elevation::ElevationBackend& backend,
    const std::string& applicationPath, const std::vector<Argument>& arguments, const std::string& currentDirectory);

// Starts the program as the user at the console; an empty working directory means the program's
// own folder. Answers 0 and sets child on success, 1 on failure (the reason is logged).
[[nodiscard]] int RunUserProcess(platform::elevation::ElevationBackend& backend, const std::string& applicationPath,
    const std::vector<Argument>& arguments, const std::string& workingDirectory,
    platform::elevation::ChildProcess& child) noexcept;

// Opens a document or shortcut with its desktop handler. A handle without a child when that
// fails (the reason is logged).
[[nodiscard]] platform::elevation::ChildProcess launchDocument(platform::elevation::ElevationBackend& backend,
    const std::string& documentPath, const Argument& argument, const std::string& workingDirectory) noexcept;

} // namespace zel::process_launching
