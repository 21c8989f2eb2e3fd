#pragma once

// What an enumeration may provide beside its values: a name per value (its weak type mapping)
// and a description per value. An enumeration that has them specialises the flags and the
// conversion functions next to its own declaration; the text formatter below reads the flags to
// know which modes the enumeration can serve.
//
// Text form, by the letter after ':' in a format field:
//   (none) the name, or the number when the enumeration has no names
//   n      the name                      (needs names)
//   r      the underlying number
//   d      the description, or the name without descriptions
//   f      "number (description)", or "number (name)" without descriptions
// A letter for a mode the enumeration cannot serve is left for fmt to reject ("unknown format
// specifier"); any other letter fails with "Unknown enum format specifier".

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zel::fundamentals {

template <typename Enumeration>
inline constexpr bool hasValueNames = false;

template <typename Enumeration>
inline constexpr bool hasDescriptions = false;

// Whether the enumeration is written by the formatter below. One with names or descriptions is;
// one without (it prints its number) specialises this to true.
template <typename Enumeration>
inline constexpr bool isStrongEnumeration = hasValueNames<Enumeration> || hasDescriptions<Enumeration>;

// An enumeration whose text form is only ever the plain "{}" specialises this to false; its
// formatter then takes no letters at all.
template <typename Enumeration>
inline constexpr bool acceptsFormatLetters = true;

template <typename Enumeration>
concept StrongEnumeration = std::is_enum_v<Enumeration> && isStrongEnumeration<Enumeration>;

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

enum class EnumerationFormatMode : std::uint8_t {
    Default = 0,
    Raw = 1,
    Name = 2,
    Description = 3,
    Full = 4,
};

namespace internals {

inline constexpr std::string_view unknownEnumFormatSpecifier = "Unknown enum format specifier";
inline constexpr std::string_view unknownEnumFormatMode = "Unknown enum format mode";

} // namespace internals

} // namespace zel::fundamentals

template <typename Enumeration>
requires zel::fundamentals::StrongEnumeration<Enumeration>
struct fmt::formatter<Enumeration, char> {
    zel::fundamentals::EnumerationFormatMode mode = zel::fundamentals::EnumerationFormatMode::Default;

    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin())
    {
        using zel::fundamentals::EnumerationFormatMode;
        constexpr bool names = zel::fundamentals::hasValueNames<Enumeration>;
        constexpr bool descriptions = zel::fundamentals::hasDescriptions<Enumeration>;

        auto position = context.begin();
        if (position == context.end() || *position == '}' || !zel::fundamentals::acceptsFormatLetters<Enumeration>) {
            return position;
        }
        // A letter is taken only when the enumeration can serve its mode; otherwise it stays
        // in place and fmt rejects the field.
        const auto take = [&](EnumerationFormatMode wanted, bool servable) {
            if (servable) {
                mode = wanted;
                ++position;
            }
            return position;
        };
        switch (*position) {
        case 'r':
            return take(EnumerationFormatMode::Raw, true);
        case 'n':
            return take(EnumerationFormatMode::Name, names);
        case 'd':
            return take(EnumerationFormatMode::Description, names || descriptions);
        case 'f':
            return take(EnumerationFormatMode::Full, names || descriptions);
        default:
            throw fmt::format_error(std::string(zel::fundamentals::internals::unknownEnumFormatSpecifier));
        }
    }

    template <typename FormatContext>
    auto format(Enumeration value, FormatContext& context) const -> decltype(context.out())
    {
        using zel::fundamentals::EnumerationFormatMode;
        constexpr bool names = zel::fundamentals::hasValueNames<Enumeration>;
        constexpr bool descriptions = zel::fundamentals::hasDescriptions<Enumeration>;
        // Unary plus writes 8-bit underlying types as numbers, not characters.
        const auto number = +zel::fundamentals::toUnderlying(value);

        switch (mode) {
        case EnumerationFormatMode::Default:
            if constexpr (names) {
                return fmt::format_to(context.out(), "{}", zel::fundamentals::toValueName(value));
            } else {
                return fmt::format_to(context.out(), "{}", number);
            }
        case EnumerationFormatMode::Raw:
            return fmt::format_to(context.out(), "{}", number);
        case EnumerationFormatMode::Name:
            if constexpr (names) {
                return fmt::format_to(context.out(), "{}", zel::fundamentals::toValueName(value));
            }
            break;
        case EnumerationFormatMode::Description:
            if constexpr (descriptions) {
                return fmt::format_to(context.out(), "{}", zel::fundamentals::toDescription(value));
            } else if constexpr (names) {
                return fmt::format_to(context.out(), "{}", zel::fundamentals::toValueName(value));
            }
            break;
        case EnumerationFormatMode::Full:
            if constexpr (descriptions) {
                return fmt::format_to(context.out(), "{} ({})", number, zel::fundamentals::toDescription(value));
            } else if constexpr (names) {
                return fmt::format_to(context.out(), "{} ({})", number, zel::fundamentals::toValueName(value));
            }
            break;
        }
        throw fmt::format_error(std::string(zel::fundamentals::internals::unknownEnumFormatMode));
    }
};
