#include "zel/fundamentals/WholeNumberSetting.h"

#include <cstdlib>
#include <string_view>

namespace zel::fundamentals {

std::optional<long> wholeNumberSetting(const char* variable, long lowest, long highest)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    long number = 0;
    for (const char digit : std::string_view(value)) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        const long next = digit - '0';
        // Beyond the highest (further digits only make it larger), and never past what a long holds.
        // A digit above the highest is checked on its own: the division below would round a negative
        // difference up to zero.
        if (next > highest || number > (highest - next) / 10) {
            return std::nullopt;
        }
        number = number * 10 + next;
    }
    if (number < lowest) {
        return std::nullopt;
    }
    return number;
}

} // namespace zel::fundamentals
