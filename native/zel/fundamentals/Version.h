#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <string>

namespace zel::fundamentals {

// A four-part version number, ordered part by part from major to build.
struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    std::uint16_t build = 0;

    // "Major.Minor.[Patch.Build]"; empty pieces between dots are skipped, and each number keeps
    // its low 16 bits. Throws TracedError for a text of the wrong shape or a piece that is no
    // number.
    [[nodiscard]] static Version parse(const std::string& text);

    // All four parts when full, else the first three.
    [[nodiscard]] std::string toString(bool full) const;

    [[nodiscard]] friend bool operator==(const Version&, const Version&) = default;
    [[nodiscard]] friend std::strong_ordering operator<=>(const Version&, const Version&) = default;
};

} // namespace zel::fundamentals

// "{:f}" (the default) writes all four parts, "{:s}" the first three.
template <>
struct fmt::formatter<zel::fundamentals::Version> {
    bool full = true;

    constexpr auto parse(fmt::format_parse_context& context)
    {
        auto position = context.begin();
        if (position != context.end() && (*position == 'f' || *position == 's')) {
            full = *position == 'f';
            ++position;
        }
        // Anything else is left for fmt to reject.
        return position;
    }

    template <typename FormatContext>
    auto format(const zel::fundamentals::Version& version, FormatContext& context) const
    {
        return fmt::format_to(context.out(), "{}.{}.{}{}", version.major, version.minor, version.patch,
            full ? fmt::format(".{}", version.build) : std::string{});
    }
};
