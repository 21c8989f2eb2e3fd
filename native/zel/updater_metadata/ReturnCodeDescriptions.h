#pragma once

// The names and descriptions of the exit codes. Including this header switches the text form of
// ReturnCode on: "{}" and "{:n}" give the name, "{:d}" the description, "{:r}" the signed number
// and "{:f}" "number (description)". Every file that formats a ReturnCode includes it, so that no
// file writes a code differently from another.

#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/StrongEnumeration.h"

#include <string>

namespace zel::updater_metadata {

// The exit status of a process that ends with the code: the value widened with its sign, so a
// reader that takes the low byte as a signed number gets the code back.
[[nodiscard]] constexpr int toExitStatus(fundamentals::ReturnCode code) noexcept
{
    return static_cast<int>(fundamentals::toUnderlying(code));
}

} // namespace zel::updater_metadata

template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::fundamentals::ReturnCode> = true;
template <>
inline constexpr bool zel::fundamentals::hasDescriptions<zel::fundamentals::ReturnCode> = true;

// Both throw std::logic_error for a number that is no code.
template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::fundamentals::ReturnCode>(
    zel::fundamentals::ReturnCode code);
template <>
[[nodiscard]] std::string zel::fundamentals::toDescription<zel::fundamentals::ReturnCode>(
    zel::fundamentals::ReturnCode code);
