/*
 * Checks the parameters of a geometric delay and computes it in floating point before bringing it
 * back into 64 bits. The header's calculator validates first and clamps to its own minimum and
 * maximum afterwards.
 */
#include "zel/scheduling/GeometricDelayCalculator.h"

#include "zel/error_handling/TracedError.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace zel::scheduling::internals {

void validateGeometricDelay(std::int64_t baseDelay, std::int64_t minimumDelay, std::int64_t maximumDelay,
    const fundamentals::Optional<double>& factor)
{
    if (minimumDelay > maximumDelay) {
        throw error_handling::TracedError(
            fmt::format("Min delay ({}) cannot be greater than max ({})!", minimumDelay, maximumDelay));
    }
    if (baseDelay == 0) {
        throw error_handling::TracedError("Base delay must be non-zero when calculating a geometric delay!");
    }
    if (!factor.hasValue()) {
        throw error_handling::TracedError("Factor must be set when calculating a geometric delay!");
    }
    if (factor.value() == 0.0) {
        throw error_handling::TracedError("Factor must be non-zero when calculating a geometric delay!");
    }
}

std::int64_t geometricDelay(std::int64_t baseDelay, double factor, std::uint64_t attempt) noexcept
{
    // With a base of 100 and a factor of 2, attempt 0 gives 100 and attempt 3 gives 800.
    const double delay = std::pow(factor, static_cast<double>(attempt)) * static_cast<double>(baseDelay);
    // 2^63 is exactly representable; the conversion of anything at or past it is undefined.
    constexpr double limit = 9223372036854775808.0;
    // NaN compares false with everything, so it would pass both range checks below and reach the
    // undefined conversion.
    if (std::isnan(delay)) {
        return 0;
    }
    if (delay >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    // Strictly less, because -2^63 itself still fits.
    if (delay < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(delay);
}

} // namespace zel::scheduling::internals
