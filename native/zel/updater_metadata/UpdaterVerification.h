#pragma once

#include <string>

namespace zel::process_launching {
class ProcessLauncher;
}

namespace zel::updater_metadata {

// Runs the updater in the folder with the single option "verify", waits for it and answers whether
// it exited with 0. Every failure is logged and reported as a failed updater launch; never throws.
[[nodiscard]] bool verifyUpdater(const std::string& folder, const std::string& fileName);

// The same on the given launcher.
[[nodiscard]] bool verifyUpdater(
    const std::string& folder, const std::string& fileName, process_launching::ProcessLauncher& launcher);

} // namespace zel::updater_metadata
