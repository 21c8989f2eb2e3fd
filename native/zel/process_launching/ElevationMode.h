#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <string>

namespace zel::process_launching {

// The privilege level a start asks for.
enum class ElevationMode : std::int32_t {
    Elevate = 0,
    // Elevate, for a caller that could also have its system service start the program.
    ElevateAllowSystemImpersonation = 1,
    DontChange = 2,
    // Without elevation, also when the caller runs elevated.
    Deelevate = 3,
};

} // namespace zel::process_launching

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<process_launching::ElevationMode> = true;

template <>
[[nodiscard]] std::string toValueName<process_launching::ElevationMode>(process_launching::ElevationMode value);

} // namespace zel::fundamentals
