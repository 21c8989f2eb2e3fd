#pragma once

#include "zel/fundamentals/OperatingSystem.h"

namespace zel::service_library {

// 64 for a 64-bit program, which runs only on a 64-bit system; a 32-bit program asks the
// kernel for its machine type. Never throws.
[[nodiscard]] fundamentals::OsBitness operatingSystemBitness() noexcept;

} // namespace zel::service_library
