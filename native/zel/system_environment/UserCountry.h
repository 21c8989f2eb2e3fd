#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::system_environment {

// The user's country as an ISO 3166-1 alpha-3 code ("POL", "USA"); empty, with a debug line, when
// the system cannot tell. Never throws.
[[nodiscard]] fundamentals::Optional<std::string> userCountry() noexcept;

} // namespace zel::system_environment
