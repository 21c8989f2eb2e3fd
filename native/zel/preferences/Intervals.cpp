/*
 * Turns an interval preset into a duration, preferring a remote override in minutes over the
 * built-in milliseconds. The override is looked up on each call and no result is kept here, so
 * callers that hold on to a duration do not see later changes.
 */
#include "zel/preferences/Intervals.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/logging/Logging.h"

#include <stdexcept>
#include <string>

namespace zel::preferences {

namespace {

using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;

struct Preset {
    const char* key;
    Milliseconds builtIn;
};

// The built-in values are one minute, ten minutes, one hour, one day and seven days.
Preset presetOf(Intervals preset)
{
    switch (preset) {
    case Intervals::Quick:
        return {"quick", Milliseconds{60000}};
    case Intervals::Short:
        return {"short", Milliseconds{600000}};
    case Intervals::Normal:
        return {"normal", Milliseconds{3600000}};
    case Intervals::Long:
        return {"long", Milliseconds{86400000}};
    case Intervals::Eternity:
        return {"eternity", Milliseconds{604800000}};
    // Fixed has no remote key, and intervalDuration answers it before coming here. It shares the
    // throw with numbers outside the enumeration.
    case Intervals::Fixed:
        break;
    }
    throw std::logic_error("Unknown configuration provider interval supplied.");
}

} // namespace

Milliseconds intervalDuration(const Intervals& preset)
{
    // Fifteen seconds, returned before the lookup so that no remote value can change it.
    if (preset == Intervals::Fixed) {
        return Milliseconds{15000};
    }
    const Preset known = presetOf(preset);
    const auto minutes = configuration::intervalOverride(known.key);
    if (!minutes.hasValue()) {
        return known.builtIn;
    }
    // The document may say anything: a product in 32 bits would wrap, and a period of zero or
    // less would make a timer fire on every tick.
    const std::int64_t value = minutes.value();
    // Both ends are allowed: 1 and 525600 pass, 0 and 525601 fall back to the built-in duration.
    if (value < 1 || value > longestIntervalOverrideMinutes) {
        logging::logWarning(
            "Intervals: The remote value {} for '{}' is outside 1 to {} minutes; using the built-in {} ms.", value,
            known.key, longestIntervalOverrideMinutes, known.builtIn.count());
        return known.builtIn;
    }
    // The range check has excluded negative values, so the cast keeps the number. The longest
    // override, 525600 minutes, gives 31536000000 ms, which needs the 64-bit product.
    return Milliseconds{static_cast<std::uint64_t>(value) * 60000U};
}

} // namespace zel::preferences

namespace zel::fundamentals {

template <>
std::string toValueName<preferences::Intervals>(preferences::Intervals value)
{
    // There is no default branch, so a number cast from outside the enumeration reaches the call
    // after the switch.
    switch (value) {
    case preferences::Intervals::Fixed:
        return "Fixed";
    case preferences::Intervals::Quick:
        return "Quick";
    case preferences::Intervals::Short:
        return "Short";
    case preferences::Intervals::Normal:
        return "Normal";
    case preferences::Intervals::Long:
        return "Long";
    case preferences::Intervals::Eternity:
        return "Eternity";
    }
    throwUnrecognisedConversion("zel::preferences::Intervals", toUnderlying(value));
}

} // namespace zel::fundamentals
