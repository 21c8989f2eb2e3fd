#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <string>

namespace zel::environment {

// Whether the launcher can reach the maker's services, as the internet monitor sees it.
enum class OnlineStatus : std::int32_t {
    Unknown = 0,
    Offline = 1,
    Online = 2,
};

} // namespace zel::environment

namespace zel::fundamentals {

template <>
inline constexpr bool hasValueNames<environment::OnlineStatus> = true;

template <>
[[nodiscard]] inline std::string toValueName<environment::OnlineStatus>(environment::OnlineStatus value)
{
    switch (value) {
    case environment::OnlineStatus::Unknown:
        return "Unknown";
    case environment::OnlineStatus::Offline:
        return "Offline";
    case environment::OnlineStatus::Online:
        return "Online";
    }
    throwUnrecognisedConversion("OnlineStatus", toUnderlying(value));
}

} // namespace zel::fundamentals
