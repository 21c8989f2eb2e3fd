#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <exception>
#include <string>

namespace zel::updater_metadata {

// Why starting or running the updater failed, as the failure report names it.
enum class UpdateFailureReason : std::int32_t {
    disk = 0,
    network = 1,
    other = 2,
    unknown = 3,
};

// The value's name. Throws std::logic_error for a number that is no reason.
[[nodiscard]] const std::string& failureReasonName(UpdateFailureReason reason);

// The reason of a launch error. A ProcessError's exit code is read as the updater's ReturnCode
// from its low eight bits (235 and -21 both are FailedMovingFiles): moving files is a disk
// failure, fetching metadata or files a network failure, every other code (also none, or one
// that is no ReturnCode) other. Any other exception is unknown. Never throws.
[[nodiscard]] UpdateFailureReason failureReasonOf(const std::exception& error) noexcept;

} // namespace zel::updater_metadata

template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::updater_metadata::UpdateFailureReason> = true;

template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::updater_metadata::UpdateFailureReason>(
    zel::updater_metadata::UpdateFailureReason reason);
