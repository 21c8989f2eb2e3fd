#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <chrono>
#include <string>

namespace zel::http::internals {

// The longest wait a "Retry-After" value can ask for.
inline constexpr std::chrono::seconds maximumRetryAfter{3600};

// A "Retry-After" value in whole seconds (leading blanks and a sign accepted, nothing after the
// number), held within 0 and maximumRetryAfter with a warning when it had to be moved. An empty
// text, a text that is not such a number (an HTTP date among them) or a number beyond 64 bits
// is logged as an error and gives nothing, so that the caller chooses its own delay.
[[nodiscard]] fundamentals::Optional<std::chrono::seconds> parseRetryAfter(const std::string& text);

} // namespace zel::http::internals
