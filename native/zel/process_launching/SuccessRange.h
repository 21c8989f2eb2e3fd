#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <string>

namespace zel::process_launching {

// The exit codes that count as success, as a set of flags; no flag accepts nothing.
enum class SuccessRange : std::uint32_t {
    LessThanZero = 1,
    Zero = 2,
    GreaterThanZero = 4,
};

[[nodiscard]] constexpr SuccessRange operator|(SuccessRange left, SuccessRange right) noexcept
{
    return static_cast<SuccessRange>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

[[nodiscard]] constexpr bool hasFlag(SuccessRange range, SuccessRange flag) noexcept
{
    return (static_cast<std::uint32_t>(range) & static_cast<std::uint32_t>(flag)) != 0;
}

// Whether the range accepts the exit code.
[[nodiscard]] constexpr bool accepts(SuccessRange range, std::int32_t exitCode) noexcept
{
    return (hasFlag(range, SuccessRange::LessThanZero) && exitCode < 0)
        || (hasFlag(range, SuccessRange::Zero) && exitCode == 0)
        || (hasFlag(range, SuccessRange::GreaterThanZero) && exitCode > 0);
}

} // namespace zel::process_launching

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<process_launching::SuccessRange> = true;

// The names of the set flags joined by "|", or "None".
template <>
[[nodiscard]] std::string toValueName<process_launching::SuccessRange>(process_launching::SuccessRange value);

} // namespace zel::fundamentals
