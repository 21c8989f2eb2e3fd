#pragma once

#include <chrono>

namespace zel::fundamentals::chrono_algorithms {

// A wall-clock time counted in whole seconds from the Unix epoch.
using EpochTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

} // namespace zel::fundamentals::chrono_algorithms
