/*
 * Converts URL schemes to and from text through one shared table, and gives the default port of
 * those that have one.
 */
#include "zel/http/Scheme.h"

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/http/UriError.h"

#include <array>
#include <utility>

namespace zel::http {
namespace {

// A new scheme needs a row here and a larger count. Texts must be lower case, since schemeFromText
// lowers its input before comparing: "HTTPS" becomes "https" and matches.
constexpr std::array<std::pair<Scheme, std::string_view>, 7> schemeTexts = {{
    {Scheme::File, "file"},
    {Scheme::Http, "http"},
    {Scheme::Https, "https"},
    {Scheme::Ws, "ws"},
    {Scheme::Wss, "wss"},
    {Scheme::About, "about"},
    {Scheme::ZelLauncher, "zellauncher"},
}};

} // namespace

std::string_view toText(Scheme scheme)
{
    for (const auto& [value, text] : schemeTexts) {
        if (value == scheme) {
            return text;
        }
    }
    fundamentals::throwUnrecognisedConversion("zel::http::Scheme", fundamentals::toUnderlying(scheme));
}

Scheme schemeFromText(const std::string& text)
{
    const std::string lowered = fundamentals::toLower(text);
    for (const auto& [value, schemeText] : schemeTexts) {
        if (lowered == schemeText) {
            return value;
        }
    }
    throw UriError(text, "Failed to determine the correct service endpoint scheme.");
}

std::uint16_t defaultPort(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Http:
    case Scheme::Ws:
        return 80;
    case Scheme::Https:
    case Scheme::Wss:
        return 443;
    // Listed by name rather than under a default label, so a new scheme without a port decision
    // can draw a compiler warning.
    case Scheme::File:
    case Scheme::About:
    case Scheme::ZelLauncher:
        throw UriError(std::string(toText(scheme)), "The scheme does not support various ports.");
    }
    // Uses the number because toText would throw its own conversion error for a value outside the
    // enumeration.
    throw UriError(std::to_string(fundamentals::toUnderlying(scheme)), "Unknown default port for scheme.");
}

} // namespace zel::http
