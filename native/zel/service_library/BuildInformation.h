#pragma once

// What the build stamps into both programs.

#include "zel/fundamentals/Version.h"

#include <string>

namespace zel::service_library {

// The program's own version, the same in both programs of one build.
[[nodiscard]] const fundamentals::Version& applicationVersion();

// The build's date and time, "YYYY-MM-DD hh:mm:ss".
[[nodiscard]] const std::string& applicationBuildTime();

} // namespace zel::service_library
