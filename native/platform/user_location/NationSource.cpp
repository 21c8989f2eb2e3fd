#include "platform/user_location/NationSource.h"

#include <clocale>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace platform::user_location {
namespace {

std::string addressLocale()
{
    for (const char* name : {"LC_ALL", "LC_ADDRESS", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    // A process whose environment names no locale may still have set one itself.
    const char* own = std::setlocale(LC_ADDRESS, nullptr);
    return own != nullptr ? own : std::string();
}

// "pl_PL.UTF-8@euro" -> "PL"; empty when the text has no territory part.
std::string territory(std::string_view locale)
{
    locale = locale.substr(0, locale.find_first_of(".@"));
    const auto separator = locale.find('_');
    if (separator == std::string_view::npos) {
        return {};
    }
    std::string_view part = locale.substr(separator + 1);
    // A script may come first ("sr_Latn_RS").
    if (const auto next = part.find('_'); next != std::string_view::npos) {
        part = part.substr(next + 1);
    }
    return std::string(part);
}

} // namespace

NationAnswer userNation()
{
    const std::string locale = territory(addressLocale());
    if (locale.empty()) {
        return {errorNoNation, {}};
    }
    std::string iso3 = alpha3OfAlpha2(locale);
    if (iso3.empty()) {
        return {errorUnknownNation, {}};
    }
    return {errorNone, std::move(iso3)};
}

} // namespace platform::user_location
