#pragma once

#include <string>

namespace zel::instance {

// The "locks" folder of the launcher's data folder, shared by both programs. Not created here.
// Throws as environment::launcherDataDirectory does.
[[nodiscard]] std::string lockFilesDirectory();

} // namespace zel::instance
