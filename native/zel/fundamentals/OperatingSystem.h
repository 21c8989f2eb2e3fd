#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <string>

class QOperatingSystemVersion;

namespace zel::fundamentals {

// The operating system as the log banner, the User-Agent and reports name it. Detection never
// yields osx108 to osx1011, winxp, vista or winUnrecognized; they exist for their texts.
enum class OperatingSystem : std::int32_t {
    osx108 = 0,
    osx109 = 1,
    osx1010 = 2,
    osx1011 = 3,
    osx1012 = 4,
    osx1013 = 5,
    osx1014 = 6,
    osx1015 = 7,
    macOSBigSur = 8,
    macOSMonterey = 9,
    macOSVentura = 10,
    macOSSonoma = 11,
    osxUnrecognized = 12,
    winxp = 13,
    vista = 14,
    win7 = 15,
    win8 = 16,
    win81 = 17,
    win10 = 18,
    win11 = 19,
    winUnrecognized = 20,
    unsupported = 21,
};

// Which value applies is the caller's decision.
enum class OsBitness : std::int32_t {
    Bits32 = 0,
    Bits64 = 1,
};

// The texts ("win10", "macOS Big Sur", "64", ...). Throw std::logic_error for a number outside
// the enumeration.
[[nodiscard]] std::string toString(OperatingSystem system);
[[nodiscard]] std::string toString(OsBitness bitness);

// Asks the system anew on every call and logs what it reported at trace level.
[[nodiscard]] OperatingSystem detectOperatingSystem();

// The classification of a reported system and version; detection is this applied to the
// running system.
[[nodiscard]] OperatingSystem classifyOperatingSystem(const QOperatingSystemVersion& version);

template <>
inline constexpr bool hasValueNames<OperatingSystem> = true;

template <>
[[nodiscard]] std::string toValueName<OperatingSystem>(OperatingSystem value);

template <>
inline constexpr bool hasValueNames<OsBitness> = true;

template <>
[[nodiscard]] std::string toValueName<OsBitness>(OsBitness value);

} // namespace zel::fundamentals
