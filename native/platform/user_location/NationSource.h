#pragma once

// The country the user lives in, as the three-letter ISO 3166-1 code. Here it is the territory
// of the locale that the process formats addresses by: the first set of $LC_ALL, $LC_ADDRESS and
// $LANG, else what the process itself set for addresses. A locale without a territory ("C",
// "POSIX", "en") or with one that is no country ("es_419") has no nation.

#include <cstdint>
#include <string>

namespace platform::user_location {

// Error codes of the query, errno values.
inline constexpr std::int32_t errorNone = 0;
// The locale names no territory.
inline constexpr std::int32_t errorNoNation = 61; // ENODATA
// The territory is no ISO 3166-1 country.
inline constexpr std::int32_t errorUnknownNation = 22; // EINVAL

struct NationAnswer {
    std::int32_t errorCode = errorNone;
    // Upper case, such as "POL"; only when errorCode is errorNone.
    std::string iso3;

    [[nodiscard]] bool succeeded() const noexcept { return errorCode == errorNone; }
    friend bool operator==(const NationAnswer&, const NationAnswer&) = default;
};

// Reads the environment and the process locale on every call; any thread may use it.
[[nodiscard]] NationAnswer userNation();

// The three-letter code of a two-letter ISO 3166-1 code in either case; empty for another text.
[[nodiscard]] std::string alpha3OfAlpha2(const std::string& alpha2);

} // namespace platform::user_location
