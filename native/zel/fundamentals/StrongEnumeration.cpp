/*
 * Throws the shared error for a number that an enumeration cannot map; type Colour and number 7
 * read "Colour(7)" in its text.
 */
#include "zel/fundamentals/StrongEnumeration.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zel::fundamentals {

void throwUnrecognisedConversion(std::string_view typeName, std::int64_t number)
{
    throw std::logic_error(fmt::format(
        "Unrecognised conversion of the strong enumeration type {}({}) to its weak type mapping.", typeName, number));
}

} // namespace zel::fundamentals
