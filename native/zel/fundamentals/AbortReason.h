/*
 * Defines the abort reasons and lets fmt print them by name, with the formatter going through
 * toValueName.
 */
#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <fmt/format.h>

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

// Opts the enumeration in to named values, which toPageText requires.
template <>
inline constexpr bool hasValueNames<AbortReason> = true;

// Must be declared before the formatter's call, which would otherwise instantiate the primary
// template.
template <>
[[nodiscard]] std::string toValueName<AbortReason>(AbortReason value);

} // namespace zel::fundamentals

// The value's name for a plain "{}"; no spec letters are taken.
template <>
struct fmt::formatter<zel::fundamentals::AbortReason> {
    // Consumes nothing, so fmt rejects a format such as "{:x}".
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }

    template <typename FormatContext>
    auto format(zel::fundamentals::AbortReason value, FormatContext& context) const
    {
        const std::string name = zel::fundamentals::toValueName(value);
        return std::copy(name.begin(), name.end(), context.out());
    }
};
