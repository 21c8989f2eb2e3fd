#pragma once

// The settings that tests and benchmarks hand the programs through the environment (seconds to
// wait, a port): whole numbers written in decimal digits and nothing else.

#include <optional>

namespace zel::fundamentals {

// The variable's value when it is decimal digits only ("20", "020" is 20 too) naming a number from
// lowest to highest; empty when the variable is missing, empty, out of range or anything else (a
// sign, a space, "0x3c", "1e3", "20s").
[[nodiscard]] std::optional<long> wholeNumberSetting(const char* variable, long lowest, long highest);

} // namespace zel::fundamentals
