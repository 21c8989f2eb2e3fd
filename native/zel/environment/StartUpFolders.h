#pragma once

// The folders both programs need from their first line on: the launcher's data folder (its logs,
// its configuration) and the shared common folder (the environment file). Main thread, at
// start-up, before the crash handler may send a report: the report's set-up reads these folders,
// so a folder that cannot be named must be found here, never while a crash is handled.

#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::environment {

// Names each folder once, so that later calls find them made. Empty when every one can be used,
// else one line saying which cannot and why. Never throws.
[[nodiscard]] fundamentals::Optional<std::string> unusableStartUpFolder() noexcept;

} // namespace zel::environment
