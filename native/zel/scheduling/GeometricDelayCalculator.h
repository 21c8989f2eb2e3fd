#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zel::scheduling {

namespace internals {

// The delay before retry number n. Derived is the deriving class, for callers that keep the
// concrete type.
template <typename Duration, typename Derived>
class DelayCalculator {
public:
    virtual ~DelayCalculator() = default;

    // Validated and clamped; throws TracedError for unusable parameters.
    [[nodiscard]] virtual Duration calculate(std::uint64_t attempt) const = 0;
    virtual void validate() const = 0;
    // Unclamped.
    [[nodiscard]] virtual Duration computeDelay(std::uint64_t attempt) const = 0;
};

// Throws the TracedError of the first failing check; all counts in milliseconds.
void validateGeometricDelay(std::int64_t baseDelay, std::int64_t minimumDelay, std::int64_t maximumDelay,
    const fundamentals::Optional<double>& factor);

// factor to the power of the attempt, times the base delay, truncated toward zero; a value past
// the 64-bit range gives that range's end.
[[nodiscard]] std::int64_t geometricDelay(std::int64_t baseDelay, double factor, std::uint64_t attempt) noexcept;

template <typename Duration>
class GeometricDelayCalculator : public DelayCalculator<Duration, GeometricDelayCalculator<Duration>> {
public:
    GeometricDelayCalculator(Duration baseDelay, fundamentals::Optional<double> factor,
        Duration minimumDelay = Duration::min(), Duration maximumDelay = Duration::max())
        : m_baseDelay(baseDelay)
        , m_minimumDelay(minimumDelay)
        , m_maximumDelay(maximumDelay)
        , m_factor(std::move(factor))
    {
    }

    [[nodiscard]] Duration calculate(std::uint64_t attempt) const override
    {
        validate();
        const Duration delay = computeDelay(attempt);
        if (delay > m_maximumDelay) {
            return m_maximumDelay;
        }
        if (delay < m_minimumDelay) {
            return m_minimumDelay;
        }
        return delay;
    }

    void validate() const override
    {
        validateGeometricDelay(m_baseDelay.count(), m_minimumDelay.count(), m_maximumDelay.count(), m_factor);
    }

    // Needs a factor; calculate checks that first.
    [[nodiscard]] Duration computeDelay(std::uint64_t attempt) const override
    {
        return Duration(geometricDelay(m_baseDelay.count(), m_factor.value(), attempt));
    }

private:
    Duration m_baseDelay;
    Duration m_minimumDelay;
    Duration m_maximumDelay;
    fundamentals::Optional<double> m_factor;
};

} // namespace internals

using GeometricDelayCalculator = internals::GeometricDelayCalculator<std::chrono::milliseconds>;

} // namespace zel::scheduling
