#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/service_library/SharedConstants.h"

#include <cstdint>
#include <string>

namespace zel::updater_metadata {

// What one run of the updater does; the launcher passes it by name.
enum class UpdateStrategy : std::int32_t {
    Abandon = 0,
    BackgroundNormal = 1,
    BackgroundPrefetch = 2,
    DisplayError = 3,
    Move = 4,
    Normal = 5,
    Prefetch = 6,
    Ready = 7,
    Rollback = 8,
};

// The value's name. Throws std::logic_error for a number that is no strategy.
[[nodiscard]] const std::string& strategyName(UpdateStrategy strategy);

// The strategy of exactly this name (case-sensitive, as the launcher writes it); empty for any
// other text.
[[nodiscard]] fundamentals::Optional<UpdateStrategy> strategyFromName(const std::string& name);

} // namespace zel::updater_metadata

// Written as its name by the strong-enumeration formatter.
template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::updater_metadata::UpdateStrategy> = true;

template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::updater_metadata::UpdateStrategy>(
    zel::updater_metadata::UpdateStrategy strategy);
