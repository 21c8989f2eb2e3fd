/*
 * Parses dotted version text into four 16-bit parts, and writes them back through the fmt
 * formatter declared with the type.
 */
#include "zel/fundamentals/Version.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/StringUtilities.h"

#include <array>
#include <exception>

namespace zel::fundamentals {

Version Version::parse(const std::string& text)
{
    const std::vector<std::string> pieces = split(text, ".");
    if (pieces.size() < 2 || pieces.size() > 4) {
        throw error_handling::TracedError(
            "The version '" + text + "' does not conform to the format Major.Minor.[Patch.Build].");
    }
    Version version;
    // Pointers in the order of the text let the loop fill the parts by index; for "1.2" patch and
    // build stay 0.
    const std::array<std::uint16_t*, 4> parts{&version.major, &version.minor, &version.patch, &version.build};
    // stoi throws when a piece does not start with a number or exceeds an int; both end as a
    // TracedError that carries the cause.
    try {
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            // Only the low 16 bits are kept: 65536 becomes 0 and -1 becomes 65535.
            *parts[index] = static_cast<std::uint16_t>(std::stoi(pieces[index]));
        }
    } catch (const std::exception& error) {
        throw error_handling::TracedError("Failed to convert the version '" + text + "' to integers.", error);
    }
    return version;
}

std::string Version::toString(bool full) const
{
    return full ? fmt::format("{:f}", *this) : fmt::format("{:s}", *this);
}

} // namespace zel::fundamentals
