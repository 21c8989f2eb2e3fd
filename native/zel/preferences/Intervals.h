#pragma once

// The interval presets: each has a built-in duration that the remote configuration's "intervals"
// section may replace in whole minutes (all but Fixed).

#include "zel/fundamentals/StrongEnumeration.h"

#include <chrono>
#include <cstdint>

namespace zel::preferences {

enum class Intervals : std::int32_t {
    Fixed = 0,
    Quick = 1,
    Short = 2,
    Normal = 3,
    Long = 4,
    Eternity = 5,
};

// The longest remote override taken, in minutes (one year); longer ones are taken for a fault.
inline constexpr std::int64_t longestIntervalOverrideMinutes = 525600;

// The preset's duration: the process-wide override when it is from 1 to
// longestIntervalOverrideMinutes minutes, else (with a warning for a rejected override) the
// built-in duration. Any thread; takes the remote configuration's lock shared. Throws
// std::logic_error for a value outside the enumeration.
[[nodiscard]] std::chrono::duration<std::uint64_t, std::milli> intervalDuration(const Intervals& preset);

} // namespace zel::preferences

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<preferences::Intervals> = true;

template <>
[[nodiscard]] std::string toValueName<preferences::Intervals>(preferences::Intervals value);

} // namespace zel::fundamentals
