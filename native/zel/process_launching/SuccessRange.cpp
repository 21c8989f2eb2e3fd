/*
 * Turns a set of exit-code flags into text by testing the named flags from lowest to highest, so a
 * value of 6 (2 | 4) gives "Zero|GreaterThanZero".
 */
#include "zel/process_launching/SuccessRange.h"

#include <string_view>
#include <utility>

namespace zel::fundamentals {

template <>
std::string toValueName<process_launching::SuccessRange>(process_launching::SuccessRange value)
{
    using process_launching::SuccessRange;
    constexpr std::pair<SuccessRange, std::string_view> names[] = {
        {SuccessRange::LessThanZero, "LessThanZero"},
        {SuccessRange::Zero, "Zero"},
        {SuccessRange::GreaterThanZero, "GreaterThanZero"},
    };
    std::string text;
    for (const auto& [flag, name] : names) {
        if (process_launching::hasFlag(value, flag)) {
            text += text.empty() ? "" : "|";
            text += name;
        }
    }
    // Bits without a name add nothing, so a value of 8 also gives "None".
    return text.empty() ? "None" : text;
}

} // namespace zel::fundamentals
