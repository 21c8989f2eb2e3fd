#pragma once

// What an enumeration may provide beside its values: a name per value (its weak type mapping)
// and a description per value. An enumeration that has them specialises the two flags and the
// conversion functions next to its own declaration; the text formatters read the flags to know
// which modes the enumeration can serve.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zel::fundamentals {

template <typename Enumeration>
inline constexpr bool hasValueNames = false;

template <typename Enumeration>
inline constexpr bool hasDescriptions = false;

// Both throw std::logic_error for a number outside the enumeration.
template <typename Enumeration>
[[nodiscard]] std::string toValueName(Enumeration value);

template <typename Enumeration>
[[nodiscard]] std::string toDescription(Enumeration value);

template <typename Enumeration>
[[nodiscard]] constexpr auto toUnderlying(Enumeration value) noexcept
{
    return static_cast<std::underlying_type_t<Enumeration>>(value);
}

// Throws std::logic_error "Unrecognised conversion of the strong enumeration type <type>(<number>)
// to its weak type mapping."
[[noreturn]] void throwUnrecognisedConversion(std::string_view typeName, std::int64_t number);

} // namespace zel::fundamentals
