#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>

namespace zel::fundamentals {

// Why an operation was aborted.
enum class AbortReason : std::int32_t {
    None = 0,
    ClientShutdown = 1,
    UserRequestedSuspend = 2,
    UserRequestedDelete = 3,
    AuthLost = 4,
    ProductUninstalled = 5,
};

template <>
inline constexpr bool hasValueNames<AbortReason> = true;

template <>
[[nodiscard]] std::string toValueName<AbortReason>(AbortReason value);

// Its text form is only ever the plain "{}".
template <>
inline constexpr bool acceptsFormatLetters<AbortReason> = false;

} // namespace zel::fundamentals
