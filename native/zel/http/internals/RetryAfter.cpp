#include "zel/http/internals/RetryAfter.h"

#include "zel/logging/Logging.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace zel::http::internals {

fundamentals::Optional<std::chrono::seconds> parseRetryAfter(const std::string& text)
{
    if (text.empty()) {
        logging::logError("Failed to parse Retry-After value because it's empty.");
        return {};
    }
    std::size_t parsedLength = 0;
    std::int64_t number = 0;
    // The reasons are named here: the standard library's own texts differ between libraries.
    const char* failure = nullptr;
    try {
        number = std::stoll(text, &parsedLength, 10);
    } catch (const std::invalid_argument&) {
        failure = "invalid stoll argument";
    } catch (const std::out_of_range&) {
        failure = "stoll argument out of range";
    }
    if (failure != nullptr) {
        logging::logError("Failed to convert Retry-After value '{}' to integer: {}", text, failure);
        return {};
    }
    if (parsedLength != text.size()) {
        logging::logError(
            "Failed to parse Retry-After value '{}', because it contains more than just the expected integer.", text);
        return {};
    }
    // A negative wait would retry at once and a huge one would stop a service for good.
    const std::int64_t clamped = std::clamp<std::int64_t>(number, 0, maximumRetryAfter.count());
    if (clamped != number) {
        logging::logWarning("The Retry-After value '{}' is outside 0 to {} seconds; waiting {} seconds.", text,
            maximumRetryAfter.count(), clamped);
    }
    return std::chrono::seconds(clamped);
}

} // namespace zel::http::internals
