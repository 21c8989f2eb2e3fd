#pragma once

// The text form of the library's enumerations that print only their text: a standard text
// format specification (fill, alignment, width, precision, type "s") is checked and then
// ignored, so "{:>10}" prints the bare text; any other type is refused with fmt's
// "invalid type specifier". An enumeration opts in by specialising isPlainTextEnumeration and
// providing toText (found by argument-dependent lookup), which throws the strong-enumeration
// conversion error for a value outside the enumeration.

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace zel::http {

template <typename Enumeration>
inline constexpr bool isPlainTextEnumeration = false;

template <typename Enumeration>
concept PlainTextEnumeration = std::is_enum_v<Enumeration> && isPlainTextEnumeration<Enumeration>;

} // namespace zel::http

template <typename Enumeration>
requires zel::http::PlainTextEnumeration<Enumeration>
struct fmt::formatter<Enumeration, char> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(Enumeration value, FormatContext& context) const -> decltype(context.out())
    {
        const std::string_view text = toText(value);
        return std::copy(text.begin(), text.end(), context.out());
    }
};
