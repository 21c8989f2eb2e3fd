#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <string>

namespace zel::system_environment {

// The makers of graphics adapters whose driver versions the launcher shows.
enum class GpuVendors : std::int32_t {
    Nvidia = 0,
    Amd = 1,
    Intel = 2,
};

} // namespace zel::system_environment

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<system_environment::GpuVendors> = true;

template <>
[[nodiscard]] std::string toValueName<system_environment::GpuVendors>(system_environment::GpuVendors value);

} // namespace zel::fundamentals
